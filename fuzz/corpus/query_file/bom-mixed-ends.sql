select 1;
-- [Parameters]
[Parameters]
not a parameter
A:String=x=y
