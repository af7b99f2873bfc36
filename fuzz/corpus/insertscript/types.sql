-- every type, at its limits
insert into F.T(I,S,US,N,UL,A,R,D,C,CF,B,U,X)
	values(2147483647, -32768, 65535, -2147483648, 4294967295, 4294967295, 3.4028235e38, -inf, 'it''s', 'full', 41, FF, 'a ''note''
over two lines');
insert into F.T(I,S,US,N,UL,A,R,D,C,CF,B,U,X)
	values(-1, 32767, 0, 0, 0, 0, nan, 0.30000000000000004, '', 'ab', 00, 7f, '');
INSERT INTO f.t(x, I) VALUES('', 3);
insert into F.K(K1,K2) values(1, 'ab');
insert into F.AFA(AFA_ID,AFA_NEV,AFA_ERTEK) values(1, 'árvíz', 27.5);
commit;
