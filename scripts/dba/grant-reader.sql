-- A login for tavrix that may only read the table (or view) tavrix of the
-- current database: SELECT on that one object, nothing else. Run it as an
-- administrator in the mariadb client, connected to that database, after
-- setting the account's name and password (and, optionally, the hosts the
-- desks connect from; every host when unset):
--     mariadb baoxiu
--     SET @reader = 'tavrix_ro', @password = '…', @host = '192.168.1.%';
--     SOURCE scripts/dba/grant-reader.sql
-- The values are quoted here, so any character may stand in them. An account
-- that exists already keeps its password and gets the grant.
SET @tavrix_account = CONCAT(QUOTE(@reader), '@', QUOTE(COALESCE(@host, '%')));

SET @tavrix_statement = CONCAT('CREATE USER IF NOT EXISTS ', @tavrix_account, ' IDENTIFIED BY ', QUOTE(@password));
PREPARE tavrix_statement FROM @tavrix_statement;
EXECUTE tavrix_statement;
DEALLOCATE PREPARE tavrix_statement;

SET @tavrix_statement = CONCAT('GRANT SELECT ON `', REPLACE(DATABASE(), '`', '``'), '`.tavrix TO ', @tavrix_account);
PREPARE tavrix_statement FROM @tavrix_statement;
EXECUTE tavrix_statement;
DEALLOCATE PREPARE tavrix_statement;

SET @tavrix_account = NULL, @tavrix_statement = NULL, @password = NULL;
