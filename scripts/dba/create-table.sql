-- The table tavrix reads: the repair requests, one row each, in GBK (tavrix
-- connects with CHARSET=GBK). Run once, as an administrator, in the database
-- that is to hold it:
--     mariadb baoxiu < scripts/dba/create-table.sql
-- Creates nothing when a table tavrix is there already. An existing schema
-- with other names can serve tavrix through a view of that name instead (see
-- the README, "For the database administrator").
--
-- tavrix reads only these columns and only the rows whose static is 报修中
-- (waiting) or 已接单 (accepted); it never writes. The filing system may add
-- columns of its own.
-- This file is UTF-8: read it as such whatever the client's locale (under
-- LANG=C the client would take it for latin1 and garble the comments).
SET NAMES utf8mb4;
CREATE TABLE IF NOT EXISTS tavrix (
    id INT AUTO_INCREMENT PRIMARY KEY,
    danwei VARCHAR(100) COMMENT '单位: organisation or department',
    name VARCHAR(50) COMMENT '姓名: who filed the request',
    tel VARCHAR(30) COMMENT '电话',
    static VARCHAR(20) NOT NULL COMMENT '状态: 报修中 waiting, 已接单 accepted, anything else is not shown',
    addtime DATETIME COMMENT '报修时间: when it was filed',
    jiedantime DATETIME COMMENT '接单时间: when it was accepted',
    fuwuren VARCHAR(50) COMMENT '服务人: who serves it',
    conten VARCHAR(500) COMMENT '内容: the fault',
    -- Each desk's three statements then read only the rows they return.
    INDEX tavrix_static (static)
) DEFAULT CHARSET = gbk;
