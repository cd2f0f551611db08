select a/**/b, 'it''s -- not', "x/*y" from t -- comment
/* block
still */ where c = :P1 // tail
and d = `q
open` 
