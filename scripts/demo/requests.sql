-- Sample repair requests for scripts/demo.sh, for the table of
-- scripts/dba/create-table.sql: a few waiting (报修中), a few accepted (已接单)
-- and some finished or cancelled ones that tavrix leaves out. Times are
-- relative to now so the lists look current.

INSERT INTO tavrix (danwei, name, tel, static, addtime, jiedantime, fuwuren, conten) VALUES
('财务处', '张伟', '0571-8800 1203', '报修中', NOW() - INTERVAL 52 MINUTE, NULL, NULL, '办公室打印机卡纸，指示灯一直闪红灯'),
('教务处', '李娜', '0571-8800 1318', '报修中', NOW() - INTERVAL 31 MINUTE, NULL, NULL, '电脑开机蓝屏，提示“无法启动 Windows”'),
('图书馆二楼阅览室', '王磊', '0571-8800 1520', '报修中', NOW() - INTERVAL 17 MINUTE, NULL, NULL, '无线网络时断时续，读者无法登录'),
('学生处', '刘洋', '0571-8800 1106', '报修中', NOW() - INTERVAL 4 MINUTE, NULL, NULL, '投影仪没有信号，下午两点要开会'),
('后勤处', '陈静', '0571-8800 1421', '已接单', NOW() - INTERVAL 95 MINUTE, NOW() - INTERVAL 80 MINUTE, '赵师傅', '会议室空调不制冷'),
('人事处', '杨帆', '0571-8800 1209', '已接单', NOW() - INTERVAL 70 MINUTE, NOW() - INTERVAL 62 MINUTE, '孙工', '新员工电脑需要安装办公软件'),
('保卫处', '黄强', '0571-8800 1110', '已接单', NOW() - INTERVAL 40 MINUTE, NOW() - INTERVAL 35 MINUTE, '赵师傅', '东门监控画面黑屏'),
('校长办公室', '周敏', '0571-8800 1001', '已完成', NOW() - INTERVAL 1 DAY, NOW() - INTERVAL 23 HOUR, '孙工', '键盘部分按键失灵，已更换'),
('外语学院', '吴昊', '0571-8800 1633', '已完成', NOW() - INTERVAL 2 DAY, NOW() - INTERVAL 2 DAY, '钱工', '邮箱收不到外部邮件'),
('档案馆', '郑丽', '0571-8800 1745', '已取消', NOW() - INTERVAL 3 HOUR, NULL, NULL, '重复提交');
