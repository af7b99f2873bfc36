insert into F.T(S) values(40000);
insert into F.T(C) values(1);
insert into F.T(B) values(4);
insert into F.T(R) values(1e39);
insert into F.T(I,I) values(1,2);
insert into F.NOPE(I) values(1);
commit;
