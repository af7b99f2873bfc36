insert into F.T(I,C) values(1, 'open);
commit;
