insert into F.T(I,C)
 values(1, '中');
commit;
