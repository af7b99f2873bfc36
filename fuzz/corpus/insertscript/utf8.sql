insert into F.T(I,C)
 values(1, 'Árvíz');
-- ő
commit;
