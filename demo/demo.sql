-- The demo database: a small trading business with customers, employees,
-- products, orders and their lines, free-form order notes and one large table
-- of sensor measurements (1,000,000 rows) for browsing. Dates are stored as
-- 'yyyy-mm-dd' text, date-times as 'yyyy-mm-dd hh:mm:ss' text, booleans as 0/1.
-- Every generated value is derived from the row number, so the database is the
-- same at every build.

PRAGMA journal_mode = MEMORY;
PRAGMA synchronous = OFF;
PRAGMA foreign_keys = ON;

BEGIN;

CREATE TABLE employees (
    id          INTEGER PRIMARY KEY,
    first_name  VARCHAR(50) NOT NULL,
    last_name   VARCHAR(50) NOT NULL,
    title       VARCHAR(100),
    manager_id  INTEGER REFERENCES employees(id),
    hired_on    DATE NOT NULL,
    birth_date  DATE,
    salary      DECIMAL(10,2),
    is_remote   BOOLEAN NOT NULL DEFAULT 0,
    photo       BLOB
);

INSERT INTO employees VALUES
 (1, 'Anna',     'Berg',      'Managing Director',      NULL, '2009-03-02', '1971-06-14', 9800.00, 0, X'89504E470D0A1A0A0000000D4948445200000001000000010806000000'),
 (2, 'Михаил',   'Соколов',   'Head of Sales',          1,    '2011-09-15', '1978-11-03', 7200.00, 0, NULL),
 (3, 'Laura',    'Fischer',   'Head of Purchasing',     1,    '2012-01-10', NULL,         7050.50, 1, NULL),
 (4, 'Ольга',    'Кузнецова', 'Sales Representative',   2,    '2015-04-01', '1990-02-28', 4300.00, 0, X'FFD8FFE000104A46494600010101004800480000'),
 (5, 'Tom',      'Baker',     'Sales Representative',   2,    '2016-06-20', '1988-08-08', 4150.75, 1, NULL),
 (6, 'Дмитрий',  'Иванов',    'Sales Representative',   2,    '2019-02-11', '1995-12-31', 3900.00, 0, NULL),
 (7, 'Sofia',    'Rossi',     'Buyer',                  3,    '2017-10-02', '1992-05-17', 4000.00, 0, NULL),
 (8, 'Jean',     'Dupont',    'Warehouse Clerk',        3,    '2020-07-13', NULL,         2800.00, 0, NULL),
 (9, 'Екатерина','Смирнова',  'Sales Assistant',        4,    '2022-03-21', '2000-01-09', 2650.00, 1, NULL),
 (10,'Max',      'Müller',    NULL,                     3,    '2023-11-06', NULL,         NULL,    0, NULL);

CREATE TABLE customers (
    id            INTEGER PRIMARY KEY,
    code          CHAR(6) NOT NULL,
    name          VARCHAR(100) NOT NULL,
    contact       VARCHAR(50),
    city          VARCHAR(50),
    country       CHAR(2),
    phone         VARCHAR(20),
    email         VARCHAR(100),
    credit_limit  DECIMAL(10,2),
    is_active     BOOLEAN NOT NULL DEFAULT 1,
    created_on    DATE NOT NULL,
    notes         TEXT
);

INSERT INTO customers VALUES
 (1,  'ALFKI ', 'Alfreds Futterkiste',        'Maria Anders',     'Berlin',          'DE', '030-0074321',     'maria@alfreds.example',   15000.00, 1, '2012-05-04', NULL),
 (2,  'ROMEY ', 'Romero y Tomillo',           'Alejandra Camino', 'Madrid',          'ES', '(91) 745 6200',   NULL,                      5000.00,  1, '2013-02-18', 'Pays within 14 days.'),
 (3,  'SIBIR ', 'ООО «Сибирские продукты»',   'Алексей Петров',   'Новосибирск',     'RU', '+7 383 555-12-34', 'zakaz@sibprod.example',  25000.00, 1, '2014-08-30', 'Доставка только по будням. Счёт выставлять в рублях и евро.'),
 (4,  'VOLGA ', 'Волга Трейд',                'Ирина Орлова',     'Самара',          'RU', '+7 846 200-00-00', NULL,                     NULL,     1, '2016-01-12', NULL),
 (5,  'BONAP ', 'Bon app''',                  'Laurence Lebihan', 'Marseille',       'FR', '91.24.45.40',     'contact@bonapp.example',  8000.00,  0, '2011-11-11', 'Closed its account in 2021; keep for the order history.'),
 (6,  'NORTS ', 'North/South',                'Simon Crowther',   'London',          'GB', '(171) 555-7733',  'simon@northsouth.example',12000.00, 1, '2018-03-03', NULL),
 (7,  'PETRO ', 'Петербургский хлеб',         'Николай Волков',   'Санкт-Петербург', 'RU', '+7 812 303-40-50', 'hleb@spb.example',       9500.50,  1, '2019-07-19', 'Крупный клиент: скидка 5 % на всё.'),
 (8,  'QUICK ', 'QUICK-Stop',                 'Horst Kloss',      'Cunewalde',       'DE', '0372-035188',     NULL,                      30000.00, 1, '2010-09-09', NULL),
 (9,  'SAVEA ', 'Save-a-lot Markets',         'Jose Pavarotti',   'Boise',           'US', '(208) 555-8097',  'jose@savealot.example',   50000.00, 1, '2015-12-01', 'Largest account. Long text follows to give the memo viewer something to show: orders arrive weekly, usually on Mondays, and are shipped from the central warehouse; special pallets are needed for frozen goods; invoices go to the head office, not to the stores.'),
 (10, 'WOLZA ', 'Wolski Zajazd',              'Zbyszek Piestrzeniewicz', 'Warszawa', 'PL', '(26) 642-7012',   NULL,                      NULL,     1, '2021-04-27', NULL),
 (11, 'URAL  ', 'Уральские самоцветы',        NULL,               'Екатеринбург',    'RU', NULL,              NULL,                      1500.00,  0, '2022-10-10', NULL),
 (12, 'TOKYO ', 'Tokyo Traders',              'Yoshi Nagase',     'Tokyo',           'JP', '(03) 3555-5011',  'yoshi@tokyotraders.example', 7000.00, 1, '2023-01-16', NULL);

CREATE TABLE products (
    id            INTEGER PRIMARY KEY,
    sku           VARCHAR(10) NOT NULL,
    name          VARCHAR(100) NOT NULL,
    category      VARCHAR(30),
    unit_price    DECIMAL(10,2) NOT NULL,
    weight_kg     DOUBLE,
    rating        REAL,
    stock         SMALLINT NOT NULL DEFAULT 0,
    discontinued  BOOLEAN NOT NULL DEFAULT 0,
    added_on      DATE,
    description   TEXT,
    picture       BLOB
);

INSERT INTO products VALUES
 (1,  'BEV-001', 'Chai',                         'Beverages',   18.00,  0.5,    4.5, 39,  0, '2012-01-01', 'Black tea with spices.', X'47494638396101000100800000FFFFFF00000021F90401000000002C00000000010001000002024401003B'),
 (2,  'BEV-002', 'Chang',                        'Beverages',   19.00,  0.33,   4.1, 17,  0, '2012-01-01', NULL, NULL),
 (3,  'CON-003', 'Aniseed Syrup',                'Condiments',  10.00,  0.75,   3.2, 13,  0, '2012-03-15', NULL, NULL),
 (4,  'CON-004', 'Chef Anton''s Cajun Seasoning','Condiments',  22.00,  0.2,    4.8, 53,  0, '2013-06-01', 'Hot. Contains paprika, pepper, garlic and salt.', NULL),
 (5,  'CON-005', 'Chef Anton''s Gumbo Mix',      'Condiments',  21.35,  0.25,   NULL, 0, 1, '2013-06-01', 'No longer made.', NULL),
 (6,  'GRA-006', 'Гречка ядрица',                'Grains',      2.45,   1.0,    4.9, 120, 0, '2016-02-02', 'Гречневая крупа высшего сорта, урожай прошлого года.', NULL),
 (7,  'GRA-007', 'Овсяные хлопья',               'Grains',      1.80,   0.5,    4.0, 80,  0, '2016-02-02', NULL, NULL),
 (8,  'DAI-008', 'Сыр «Российский»',             'Dairy',       12.90,  0.3,    4.4, 25,  0, '2017-09-09', 'Полутвёрдый сыр, жирность 50 %.', X'00FF00FF00FF'),
 (9,  'DAI-009', 'Mozzarella di Giovanni',       'Dairy',       34.80,  0.125,  4.7, 14,  0, '2014-05-05', NULL, NULL),
 (10, 'SEA-010', 'Ikura',                        'Seafood',     31.00,  0.1,    4.6, 31,  0, '2012-01-01', NULL, NULL),
 (11, 'SEA-011', 'Икра красная',                 'Seafood',     45.50,  0.14,   5.0, 6,   0, '2020-12-20', 'Лососевая икра, банка 140 г.', NULL),
 (12, 'SEA-012', 'Boston Crab Meat',             'Seafood',     18.40,  0.4,    3.9, 123, 0, '2015-08-08', NULL, NULL),
 (13, 'MEA-013', 'Thüringer Rostbratwurst',      'Meat',        123.79, 2.5,    4.2, 0,   1, '2012-01-01', 'Sold by the case of 50.', NULL),
 (14, 'MEA-014', 'Пельмени сибирские',           'Meat',        6.75,   0.8,    4.3, 64,  0, '2021-01-15', NULL, NULL),
 (15, 'CNF-015', 'Teatime Chocolate Biscuits',   'Confections', 9.20,   0.2,    3.8, 25,  0, '2012-01-01', NULL, NULL),
 (16, 'CNF-016', 'Пряник тульский',              'Confections', 3.10,   0.35,   4.8, 40,  0, '2022-06-01', 'С повидлом.', NULL),
 (17, 'CNF-017', 'Zaanse koeken',                'Confections', 9.50,   0.25,   NULL, 36, 0, NULL,         NULL, NULL),
 (18, 'BEV-018', 'Квас хлебный',                 'Beverages',   1.25,   1.5,    3.5, 200, 0, '2023-05-05', NULL, NULL),
 (19, 'BEV-019', 'Côte de Blaye',                'Beverages',   263.50, 0.75,   4.9, 17,  0, '2012-01-01', 'A fine Bordeaux.', NULL),
 (20, 'PRD-020', 'Tofu',                         'Produce',     23.25,  0.5,    3.6, 35,  0, '2014-04-04', NULL, NULL);

-- 3,000 orders spread over three years, taken by the sales staff.
CREATE TABLE orders (
    id           INTEGER PRIMARY KEY,
    customer_id  INTEGER NOT NULL REFERENCES customers(id),
    employee_id  INTEGER REFERENCES employees(id),
    ordered_at   DATETIME NOT NULL,
    shipped_on   DATE,
    status       VARCHAR(10) NOT NULL,
    total        DECIMAL(10,2),
    paid         BOOLEAN NOT NULL DEFAULT 0,
    comment      VARCHAR(100)
);

WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 3000)
INSERT INTO orders (id, customer_id, employee_id, ordered_at, shipped_on, status, total, paid, comment)
SELECT n,
       1 + (n * 7 + n / 11 + (n * n) % 5) % 12,
       CASE WHEN n % 17 = 0 THEN NULL ELSE 4 + n % 3 END,
       datetime(1640995200 + n * 31517 + (n * 613) % 3600, 'unixepoch'),
       CASE WHEN n % 9 = 0 THEN NULL ELSE date(1640995200 + n * 31517 + 86400 * (1 + n % 6), 'unixepoch') END,
       CASE WHEN n % 9 = 0 THEN 'open' WHEN n % 23 = 0 THEN 'returned' ELSE 'shipped' END,
       NULL,
       CASE WHEN n % 9 = 0 OR n % 5 = 0 THEN 0 ELSE 1 END,
       CASE n % 10 WHEN 0 THEN 'Rush order' WHEN 3 THEN 'Срочно!' WHEN 7 THEN 'Call before delivery' ELSE NULL END
FROM seq;

CREATE TABLE order_lines (
    order_id    INTEGER NOT NULL REFERENCES orders(id),
    line_no     SMALLINT NOT NULL,
    product_id  INTEGER NOT NULL REFERENCES products(id),
    quantity    INTEGER NOT NULL,
    unit_price  DECIMAL(10,2) NOT NULL,
    discount    REAL NOT NULL DEFAULT 0,
    PRIMARY KEY (order_id, line_no)
);

-- One to four lines per order.
WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 3000),
lines(line_no) AS (VALUES (1), (2), (3), (4))
INSERT INTO order_lines (order_id, line_no, product_id, quantity, unit_price, discount)
SELECT seq.n, lines.line_no, p.id, 1 + (seq.n * 13 + lines.line_no * 7) % 40, p.unit_price,
       CASE WHEN (seq.n + lines.line_no) % 8 = 0 THEN 0.05 WHEN seq.n % 50 = 0 THEN 0.15 ELSE 0 END
FROM seq JOIN lines ON lines.line_no <= 1 + seq.n % 4
JOIN products p ON p.id = 1 + (seq.n * 11 + lines.line_no * 5) % 20;

UPDATE orders SET total = (
    SELECT round(sum(quantity * unit_price * (1 - discount)), 2) FROM order_lines WHERE order_id = orders.id)
WHERE status <> 'open';

-- A table whose name and some column names need quoting.
CREATE TABLE "Order Notes" (
    id            INTEGER PRIMARY KEY,
    order_id      INTEGER NOT NULL REFERENCES orders(id),
    "Written At"  DATETIME NOT NULL,
    "Written By"  INTEGER REFERENCES employees(id),
    "Note Text"   TEXT NOT NULL,
    IsInternal    BOOLEAN NOT NULL DEFAULT 1
);

INSERT INTO "Order Notes" VALUES
 (1, 10,   '2022-01-05 09:12:00', 4,    'Customer asked for a delivery before noon.', 0),
 (2, 10,   '2022-01-05 16:40:30', 8,    'Packed in two boxes.', 1),
 (3, 27,   '2022-01-12 11:00:00', 6,    'Клиент просит прислать счёт-фактуру по почте.', 0),
 (4, 207,  '2022-03-01 08:05:00', NULL, 'Returned: the cheese arrived warm. Refund approved by A. Berg.', 1),
 (5, 1500, '2023-06-30 23:59:59', 2,    'Заказ на конец квартала; проверить остатки на складе.', 1),
 (6, 2999, '2024-11-21 10:10:10', 5,    'Line 1
Line 2 of a note with a line break', 0);

-- 1,000,000 readings of 50 sensors, one every 30 seconds from 2023-01-01.
CREATE TABLE measurements (
    id         INTEGER PRIMARY KEY,
    sensor_id  SMALLINT NOT NULL,
    taken_at   DATETIME NOT NULL,
    taken_on   DATE NOT NULL,
    value      DOUBLE,
    quality    CHAR(1),
    counter    BIGINT NOT NULL,
    label      VARCHAR(10),
    ok         BOOLEAN NOT NULL
);

WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 1000000)
INSERT INTO measurements (id, sensor_id, taken_at, taken_on, value, quality, counter, label, ok)
SELECT n,
       1 + n % 50,
       datetime(1672531200 + n * 30, 'unixepoch'),
       date(1672531200 + n * 30, 'unixepoch'),
       CASE WHEN n % 97 = 0 THEN NULL ELSE round(((n * 7919) % 4000) / 100.0 - 10.0 + (n % 50) * 0.1, 3) END,
       CASE WHEN n % 101 = 0 THEN NULL ELSE substr('ABCD', 1 + (n * 31) % 4, 1) END,
       n * 4294967 + 17,
       CASE WHEN n % 13 = 0 THEN NULL ELSE 'S' || (1 + n % 50) || '-' || (n % 1000) END,
       CASE WHEN n % 7 = 0 THEN 0 ELSE 1 END
FROM seq;

-- Indexes: unique, composite and descending ones, made after the data.
CREATE UNIQUE INDEX ux_customers_code ON customers (code);
CREATE UNIQUE INDEX ux_products_sku ON products (sku);
CREATE INDEX ix_products_category_name ON products (category, name);
CREATE INDEX ix_employees_manager ON employees (manager_id);
CREATE INDEX ix_orders_customer_date ON orders (customer_id, ordered_at DESC);
CREATE INDEX ix_orders_ordered_at ON orders (ordered_at DESC);
CREATE INDEX ix_order_lines_product ON order_lines (product_id);
CREATE INDEX "ix Order Notes order" ON "Order Notes" (order_id, "Written At");
CREATE INDEX ix_measurements_taken_at ON measurements (taken_at DESC);

-- Orders with the names of their customer and of the employee who took them.
CREATE VIEW order_summary AS
SELECT o.id AS order_id,
       o.ordered_at,
       o.status,
       c.code AS customer_code,
       c.name AS customer_name,
       c.city,
       e.first_name || ' ' || e.last_name AS employee_name,
       o.total,
       o.paid
FROM orders o
JOIN customers c ON c.id = o.customer_id
LEFT JOIN employees e ON e.id = o.employee_id;

-- Turnover per customer.
CREATE VIEW customer_totals AS
SELECT c.id AS customer_id, c.name, count(o.id) AS order_count, round(sum(o.total), 2) AS turnover
FROM customers c LEFT JOIN orders o ON o.customer_id = c.id
GROUP BY c.id, c.name;

COMMIT;
