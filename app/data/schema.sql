-- The database as delivered to a site: shared tables, generators, the debtor journal's
-- numbering and the rows the program expects to find. The per-terminal work tables are not
-- here; each terminal creates its own.

create table ITEMS (
  NAME VARCHAR(50),
  DEPARTMENT VARCHAR(50),
  ITEMCOUNT DOUBLE PRECISION,
  OPENPRICE VARCHAR(1),
  COST NUMERIC(18,4),
  PROFFIT NUMERIC(18,4),
  BARCODE VARCHAR(100) NOT NULL,
  PIC BLOB SUB_TYPE 0,
  VAT VARCHAR(10),
  "OPEN" DOUBLE PRECISION,
  PURCHASE DOUBLE PRECISION,
  "CLOSE" DOUBLE PRECISION,
  SOLD DOUBLE PRECISION,
  PRESENT DOUBLE PRECISION,
  VARIENCE DOUBLE PRECISION,
  PRICE NUMERIC(18,4),
  CALLGROUP VARCHAR(40),
  POPS BLOB SUB_TYPE TEXT,
  POP VARCHAR(1),
  KITCHENPRINTER INTEGER,
  YIELD NUMERIC(18,4),
  AUTOMANUFACTURE VARCHAR(1),
  PACKSIZE NUMERIC(18,4) DEFAULT 1 NOT NULL,
  REPORTTO VARCHAR(50),
  STOCKTAKECAT VARCHAR(25),
  IDEAL NUMERIC(18,4),
  MINLEVEL NUMERIC(18,4),
  COLOUR INTEGER,
  FONT VARCHAR(50),
  FONTSIZE INTEGER,
  SHOWCOUNT VARCHAR(1),
  VKKEY VARCHAR(50)
);

create table DEPARTMENTS (
  NAME VARCHAR(50),
  COLOUR INTEGER,
  DEPTFONT VARCHAR(50),
  FONTSIZE INTEGER,
  PIC BLOB SUB_TYPE 0
);

-- PIN holds the hex PBKDF2-SHA256 hash of the logon code, never the code itself.
-- RETURN is a reserved word and must be quoted like "OPEN" and "CLOSE".
create table USERS (
  NAME VARCHAR(50) NOT NULL,
  PIN VARCHAR(64),
  MANAGER VARCHAR(1),
  PIC BLOB SUB_TYPE 0,
  A VARCHAR(1),
  B VARCHAR(1),
  C VARCHAR(1),
  D VARCHAR(1),
  E VARCHAR(1),
  F VARCHAR(1),
  G VARCHAR(1),
  H VARCHAR(1),
  I VARCHAR(1),
  J VARCHAR(1),
  K VARCHAR(1),
  STAYDOWN VARCHAR(1),
  ERRORCORRECT VARCHAR(1),
  "RETURN" VARCHAR(1),
  DEBTSALE VARCHAR(1),
  DEBTROC VARCHAR(1),
  DEBTSTATE VARCHAR(1),
  TABLES VARCHAR(1),
  NOSALE VARCHAR(1),
  REPRINTINV VARCHAR(1),
  ALLTABLES VARCHAR(1)
);

-- Salt and iteration count of the PIN hashes; the one row is written with fresh random bytes
-- by whoever creates the database, so no two sites share a salt.
create table PINSALT (
  SALT VARCHAR(64) NOT NULL,
  ITERATIONS INTEGER NOT NULL
);

create table JOURNAL (
  NAME VARCHAR(50),
  PRICE DECIMAL(12,2),
  QTY DECIMAL(12,2),
  USERS VARCHAR(50),
  DATE_ DATE,
  TIME_ TIME,
  ZNO INTEGER,
  VOID VARCHAR(1),
  ALLVOID VARCHAR(1),
  REFUND VARCHAR(1),
  COST DECIMAL(12,2),
  PROFIT DECIMAL(12,2),
  VATRATE VARCHAR(10),
  VATAMOUNT DECIMAL(12,2),
  BARCODE VARCHAR(100),
  INVOICENO INTEGER,
  TENDER DECIMAL(12,2),
  CHANGE DECIMAL(12,2),
  TOTAL DECIMAL(12,2),
  TTYPE VARCHAR(10),
  ACCOUNTNO FLOAT,
  ACCOUNTNAME1 VARCHAR(60),
  ENDOFSALE VARCHAR(1),
  STOCKTAKECAT VARCHAR(25),
  DEPARTMENT VARCHAR(50)
);

create table VOIDJOURNAL (
  NAME VARCHAR(50),
  PRICE DECIMAL(12,2),
  QTY DECIMAL(12,2),
  USERS VARCHAR(50),
  DATE_ DATE,
  TIME_ TIME,
  ZNO INTEGER,
  VOID VARCHAR(1),
  ALLVOID VARCHAR(1),
  REFUND VARCHAR(1),
  COST DECIMAL(12,2),
  PROFIT DECIMAL(12,2),
  VATRATE VARCHAR(10),
  VATAMOUNT DECIMAL(12,2),
  BARCODE VARCHAR(100),
  INVOICENO INTEGER,
  TENDER DECIMAL(12,2),
  CHANGE DECIMAL(12,2),
  TOTAL DECIMAL(12,2),
  TTYPE VARCHAR(10)
);

-- NAME1 is copied into DEBTORJNL.NAME and JOURNAL.ACCOUNTNAME1, so it is no longer than both.
create table DEBTORS (
  DEBTORNO INTEGER NOT NULL,
  NAME1 VARCHAR(50),
  NAME2 VARCHAR(50),
  PIC BLOB SUB_TYPE 0,
  CREDITLIMIT DECIMAL(12,2)
);

create table DEBTORJNL (
  INVOICENO INTEGER,
  DEBTORNO INTEGER,
  NAME VARCHAR(50),
  USERS VARCHAR(50),
  DATE_ DATE,
  TIME_ TIME,
  ZNO INTEGER,
  QTY DECIMAL(12,2),
  LINEVALUE DECIMAL(12,2),
  TOTAL DECIMAL(12,2),
  SEQNO INTEGER,
  ITEMS VARCHAR(60),
  ENDOFSALE VARCHAR(1),
  REF VARCHAR(256)
);

create table CURTABLE (
  TABLENO INTEGER NOT NULL,
  USERNAME VARCHAR(50),
  DATECREATE TIMESTAMP,
  TIMECREATE TIMESTAMP
);

-- TABLENO followed by the sale work table's columns in its order: the till reads these rows
-- through the same field layout as its own sale rows.
create table TABLEDATA (
  TABLENO INTEGER,
  BARCODE VARCHAR(100),
  PIC BLOB SUB_TYPE 0 SEGMENT SIZE 160,
  NAME VARCHAR(50),
  QTY DECIMAL(12,2),
  USERS VARCHAR(50),
  COST DECIMAL(12,2),
  PROFIT DECIMAL(12,2),
  PRICE DECIMAL(12,2),
  TENDER DECIMAL(12,2),
  CHANGE DECIMAL(12,2),
  VATRATE VARCHAR(10),
  VATAMOUNT DECIMAL(12,2),
  TOTAL DECIMAL(12,2),
  PLACED VARCHAR(1),
  POP VARCHAR(1),
  KP INTEGER,
  ACCOUNTNO FLOAT,
  ACCOUNTNAME1 VARCHAR(60),
  ENDOFSALE VARCHAR(1),
  AUTOMANUFACTURE VARCHAR(1),
  REPORTTO VARCHAR(50),
  PACKSIZE DECIMAL(12,4),
  DATE_ DATE,
  TIME_ TIME,
  RND FLOAT,
  STOCKTAKECAT VARCHAR(25),
  DEPARTMENT VARCHAR(50)
);

create table VCODES (
  "20" VARCHAR(13),
  "21" VARCHAR(13),
  "22" VARCHAR(13),
  "23" VARCHAR(13),
  "24" VARCHAR(13),
  "25" VARCHAR(13),
  "26" VARCHAR(13),
  "27" VARCHAR(13),
  "28" VARCHAR(13),
  "29" VARCHAR(13)
);

create table PICS (
  PIC BLOB SUB_TYPE 0,
  REF VARCHAR(20)
);

create table BILLBOTTOM (
  PIC BLOB SUB_TYPE 0,
  REF VARCHAR(20)
);

create table BOQ (
  BOQCODE VARCHAR(100),
  BOQNAME VARCHAR(50),
  LASTDATE DATE,
  AMOUNT NUMERIC(18,4),
  BARCODE VARCHAR(100),
  NAME VARCHAR(50),
  QTY NUMERIC(18,4),
  UNITCOST NUMERIC(18,4),
  LINETOT NUMERIC(18,4)
);

create table STOCKTAKEHIST (
  NAME VARCHAR(50),
  DEPARTMENT VARCHAR(50),
  COST NUMERIC(18,4),
  PROFFIT NUMERIC(18,4),
  BARCODE VARCHAR(100),
  VAT VARCHAR(10),
  "OPEN" DOUBLE PRECISION,
  PURCHASE DOUBLE PRECISION,
  "CLOSE" DOUBLE PRECISION,
  SOLD DOUBLE PRECISION,
  PRICE NUMERIC(18,4),
  PRESENT DOUBLE PRECISION,
  VARIENCE DOUBLE PRECISION,
  DATE_ DATE,
  TIME_ TIME,
  SEQNO INTEGER,
  ZEND INTEGER,
  STOCKTAKECAT VARCHAR(25)
);

create table COS (
  NAME VARCHAR(50),
  OPENC NUMERIC(18,4),
  PURCHC NUMERIC(18,4),
  CLOSEC NUMERIC(18,4),
  TOVER NUMERIC(18,4),
  PCOS NUMERIC(18,4)
);

create table GRVJOURNAL (
  BARCODE VARCHAR(100),
  NAME VARCHAR(50),
  GRVQTY NUMERIC(18,4),
  COST NUMERIC(18,4),
  DATE_ DATE,
  TIME_ TIME
);

create generator INVNOGEN;
create generator ZNO;
create generator STOCKTAKEGEN;
create generator LNOG;
create generator TABLEORDER;
create generator USERNO;
set generator INVNOGEN to 1;
set generator ZNO to 1;
set generator STOCKTAKEGEN to 1;
set generator LNOG to 1;
set generator TABLEORDER to 1;
set generator USERNO to 1;

-- A debtor's balance is the TOTAL of its row with the highest SEQNO, so postings from every
-- terminal take their number from one generator.
SET TERM ^ ;
create trigger DEBTORJNL_SEQNO for DEBTORJNL
active before insert position 0
as
begin
  if (new.SEQNO is null) then
    new.SEQNO = gen_id(LNOG, 1);
end^
SET TERM ; ^

create unique index ITEMS_BARCODE on ITEMS (BARCODE);
create index ITEMS_NAME on ITEMS (NAME);
create index ITEMS_DEPARTMENT on ITEMS (DEPARTMENT);
create index ITEMS_CALLGROUP on ITEMS (CALLGROUP);
create index DEPARTMENTS_NAME on DEPARTMENTS (NAME);
create unique index USERS_NAME on USERS (NAME);
create index USERS_PIN on USERS (PIN);
-- With the date, so the list of trading days (each Z with its dates) steps through the index
-- from one day to the next instead of reading every row of the journal.
create index JOURNAL_ZNO on JOURNAL (ZNO, DATE_);
create index JOURNAL_INVOICENO on JOURNAL (INVOICENO);
-- The reports of one stock take read its rows alone, however long the history grows.
create index STOCKTAKEHIST_SEQNO on STOCKTAKEHIST (SEQNO, DATE_);
-- A bill's lines, read for every sale of a product made at the till.
create index BOQ_BOQCODE on BOQ (BOQCODE);
create unique index DEBTORS_DEBTORNO on DEBTORS (DEBTORNO);
-- Descending so that the balance look-up (the debtor's row with the highest SEQNO, read for
-- every posted line) walks the index instead of sorting all of the debtor's rows.
create descending index DEBTORJNL_DEBTORNO_SEQNO on DEBTORJNL (DEBTORNO, SEQNO);
-- One row per open table: the unique key is what stops two terminals opening the same table.
create unique index CURTABLE_TABLENO on CURTABLE (TABLENO);
create index TABLEDATA_TABLENO on TABLEDATA (TABLENO);

insert into VCODES ("20", "21", "22", "23", "24", "25", "26", "27", "28", "29")
  values ('20CCCCDPPPPPL', '', '', '', '', '', '', '', '28CCCCDPPPPPL', '29CCCCCDPPPPL');
insert into PICS (PIC, REF) values (NULL, 'TOP');
insert into BILLBOTTOM (PIC, REF) values (NULL, 'BOTTOM');
