se
&(F/)
a,u中'mcm
