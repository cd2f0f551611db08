select * from emp
where dept = :DEPT
[Parameters]
DEPT:Integer=10
