#!/usr/bin/env bash
# Prepares a demo work folder: an empty activity log, a sample database "database.gdb" (the one the
# program opens before any database is chosen) and three small sample scripts. An existing log or
# database is kept.
set -euo pipefail
DIR="${1:?usage: make-demo.sh FOLDER}"
mkdir -p "$DIR"
cd "$DIR"
[ -e logscripts.txt ] || : > logscripts.txt
if [ ! -e database.gdb ]; then
  isql-fb -q -z >/dev/null <<'SQL'
create database 'database.gdb' user 'SYSDBA' default character set WIN1251;
create table N_POPR (KOD_UNIV varchar(20) character set WIN1251, NAME varchar(80) character set WIN1251);
create table DEMO_LOG (ID integer, NOTE varchar(80) character set WIN1251);
commit;
SQL
fi
# The sample scripts: Windows-1251 text, one statement a line, CR LF line ends.
# "-1" (script1.txt) adds a global correction, so a second press is refused; "-2" (script.txt) stops at
# its second line, which names a table that does not exist.
q="'"
printf "insert into N_POPR (KOD_UNIV, NAME) values (${q}\xd3-1${q}, ${q}global${q})\r\nupdate DEMO_LOG set NOTE = ${q}checked${q} where ID = 1\r\n" > script1.txt
printf "insert into DEMO_LOG (ID, NOTE) values (3, ${q}third${q})\r\ninsert into NO_SUCH_TABLE values (1)\r\ninsert into DEMO_LOG (ID, NOTE) values (4, ${q}never${q})\r\n" > script.txt
printf "insert into DEMO_LOG (ID, NOTE) values (1, ${q}first${q})\r\ninsert into DEMO_LOG (ID, NOTE) values (2, ${q}second${q})\r\n" > script2.txt
echo "Demo work folder ready: $DIR"
