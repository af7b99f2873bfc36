-- Demo data for demo.ddl: load with "qedb load DEMO.db demo.sql".
-- VAT rates: 4 is the deleted old 25 % rate.
insert into ALAP.AFA(AFA_ID,AFA_NEV,AFA_ERTEK,AFA_AKTIV,AFA_TOROLT,CREATOR,CREATE,LASTMOD,LASTMDT)
	values(1, '27%', 27, 01, 00, -1, 0, -1, 0);
insert into ALAP.AFA(AFA_ID,AFA_NEV,AFA_ERTEK,AFA_AKTIV,AFA_TOROLT,CREATOR,CREATE,LASTMOD,LASTMDT)
	values(2, '18%', 18, 01, 00, -1, 0, -1, 0);
insert into ALAP.AFA(AFA_ID,AFA_NEV,AFA_ERTEK,AFA_AKTIV,AFA_TOROLT,CREATOR,CREATE,LASTMOD,LASTMDT)
	values(3, '5%', 5, 01, 00, -1, 0, -1, 0);
insert into ALAP.AFA(AFA_ID,AFA_NEV,AFA_ERTEK,AFA_AKTIV,AFA_TOROLT,CREATOR,CREATE,LASTMOD,LASTMDT)
	values(4, '25%', 25, 00, 01, -1, 0, -1, 0);
insert into ALAP.AFA(AFA_ID,AFA_NEV,AFA_ERTEK,AFA_AKTIV,AFA_TOROLT,CREATOR,CREATE,LASTMOD,LASTMDT)
	values(5, 'Alanyi adómentes', 0, 01, 00, -1, 0, -1, 0);

insert into ALAP.Cegadatok(Ceg_Id,Ceg_Nev,Afa_Id,Ceg_Torolt)
	values(1, 'Demó Szerviz Kft.', 1, 00);
insert into ALAP.Cegadatok(Ceg_Id,Ceg_Nev,Afa_Id,Ceg_Torolt)
	values(2, 'Régi cég', 4, 01);

insert into CIKTORZS.CikkAr(CikkAr_Id,Cikk_Nev,Ar,Afa_Bolti,Afa_Ostrel)
	values(1, 'Olajszűrő', 3490, 1, 1);
insert into CIKTORZS.CikkAr(CikkAr_Id,Cikk_Nev,Ar,Afa_Bolti,Afa_Ostrel)
	values(2, 'Motorolaj 5W-30', 12990, 1, 2);
insert into CIKTORZS.CikkAr(CikkAr_Id,Cikk_Nev,Ar,Afa_Bolti,Afa_Ostrel)
	values(3, 'Szakkönyv', 5990, 3, 3);
insert into CIKTORZS.CikkAr(CikkAr_Id,Cikk_Nev,Ar,Afa_Bolti,Afa_Ostrel)
	values(4, 'Régi alkatrész', 100, 4, 9);

insert into WORK.JavOradij(JOD_Id,JOD_Nev,JOD_Dij,Afa_Id,JOD_Torolt)
	values(1, 'Általános óradíj', 15000, 1, 00);
insert into WORK.JavOradij(JOD_Id,JOD_Nev,JOD_Dij,Afa_Id,JOD_Torolt)
	values(2, 'Régi óradíj', 9000, 1, 01);
insert into WORK.MunkaDij(MD_Id,MD_Nev,MD_Dij,Afa_Id)
	values(1, 'Olajcsere', 6000, 1);
insert into WORK.MunkaDij(MD_Id,MD_Nev,MD_Dij,Afa_Id)
	values(2, 'Diagnosztika', 12000, 2);
insert into WORK.Name_Helper(NH_Id,NH_Name,Afa_Id)
	values(1, 'Kiszállás', 1);

insert into WORK.munkalap(ml_id,ML_Szam,BLC_ID)
	values(1, 'ML-2026/0001', 1);
insert into WORK.munkalap(ml_id,ML_Szam,BLC_ID)
	values(2, 'ML-2026/0002', 1);
-- Item 1 is on an active bill, item 2 on a bill of type 14 only, item 3 on
-- no bill, item 4 is deleted.
insert into WORK.munkatetel(mut_id,ml_id,mtt_id,afa_id,MUT_Nev,MUT_Torolt)
	values(1, 1, 7, 1, 'Olajcsere', 00);
insert into WORK.munkatetel(mut_id,ml_id,mtt_id,afa_id,MUT_Nev,MUT_Torolt)
	values(2, 1, 7, 1, 'Szűrőcsere', 00);
insert into WORK.munkatetel(mut_id,ml_id,mtt_id,afa_id,MUT_Nev,MUT_Torolt)
	values(3, 2, 7, 1, 'Átvizsgálás', 00);
insert into WORK.munkatetel(mut_id,ml_id,mtt_id,afa_id,MUT_Nev,MUT_Torolt)
	values(4, 2, 7, 1, 'Törölt tétel', 01);

insert into BILL.bill(BIL_ID,BLC_ID,BLT_ID,BIL_Szam)
	values(1, 1, 1, 'SZ-2026/0001');
insert into BILL.bill(BIL_ID,BLC_ID,BLT_ID,BIL_Szam)
	values(2, 1, 14, 'SZ-2026/0002');
insert into BILL.billitem(BLI_ID,BIL_ID,BLI_SOURCETABLE,BLI_SOURCEID,BLI_STORNEDID,BLI_STORNOID)
	values(1, 1, 7, 1, -1, -1);
insert into BILL.billitem(BLI_ID,BIL_ID,BLI_SOURCETABLE,BLI_SOURCEID,BLI_STORNEDID,BLI_STORNOID)
	values(2, 2, 7, 2, -1, -1);

insert into Diag.VizsgaDij(VIZSD_Id,VIZSD_Nev,VIZSD_Dij,Afa_Id,VIZSD_Torolt)
	values(1, 'Műszaki vizsga', 25000, 1, 00);
insert into Diag.VizsMatricaAr(VMA_Id,VMA_Nev,VMA_Ar,Afa_Id)
	values(1, 'Vizsgamatrica', 1500, 1);
commit;
