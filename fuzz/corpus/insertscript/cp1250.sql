insert into F.T(I,C) values(1, 'áž');
insert into F.T(I,C) values(2, '中');
commit;
