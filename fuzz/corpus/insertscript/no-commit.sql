insert into F.T(I) values(1);
