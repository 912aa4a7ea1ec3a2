-- Optional, for the database administrator: an index on the status column, so
-- each desk's three statements read only the rows they return instead of the
-- whole table. The monitor only reads; it never runs this.
-- Run once against the monitor's database:  mariadb <database> < static-index.sql
CREATE INDEX IF NOT EXISTS tavrix_static ON tavrix (static);
