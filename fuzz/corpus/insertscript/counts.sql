insert into F.T(I,S) values(1);
commit;
