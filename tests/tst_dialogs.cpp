// The settings dialog against real config.ini files, the about dialog, and the
// end of the program after a save, seen from a child process with a real event loop.

#include "components/application.h"
#include "dialogs/uguanyu.h"
#include "dialogs/uset.h"
#include "fixturefiles.h"
#include "monitor/Unit2.h"
#include "testsupport.h"
#include "ui_uguanyu.h"
#include "ui_uset.h"

#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

using namespace TestSupport;

namespace {

// Message boxes are compared as one string of four fields joined by "|": icon, caption, text and
// button. The critical boxes expected further down have the same form, with the binary's name,
// tst_dialogs, as caption.
const QString saved = QStringLiteral("Information|提示信息|保存成功,需要重启生效!|确定");

using FixtureFiles::contents;

QString fixture(const QString& name)
{
    return FixtureFiles::path(QStringLiteral("dialogs"), name);
}

// Copies a fixture to config.ini in directory; an empty name leaves no file.
bool placeConfig(const QString& name, const QString& directory)
{
    // With an empty name this reports success without touching the directory, so a row without a
    // fixture still passes the caller's QVERIFY. QFile::copy() does not overwrite, so the
    // directory must not hold a config.ini yet.
    return name.isEmpty() || QFile::copy(fixture(name), QDir(directory).filePath(QStringLiteral("config.ini")));
}

// Whether the program was asked to end: an event loop started after that
// returns at once. The request is then cleared (the application's own loop
// does that when it starts) so that the next test's dialogs can run.
bool takeExitRequest()
{
    // exec() returns -1 when an exit was requested before it started; otherwise the zero timer
    // ends it with 1. The timer has the probe as its context, so if the loop did not run, the
    // timer dies with the probe and its captured reference is not used afterwards.
    QEventLoop probe;
    QTimer::singleShot(0, &probe, [&probe] { probe.exit(1); });
    if (probe.exec() != -1)
        return false;
    // The timer ends this loop as soon as it has started. If the request were left standing, the
    // next message box's or dialog's exec() would return at once and later tests would see wrong
    // results.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    return true;
}

// The program's own start, with the settings dialog opened from the main
// window's menu and saved. Exits with 0 when the save ends the program, 2 when the program
// still runs a second after the dialog closed, 3 when the dialog is still open
// after five seconds (4: no dialog). Prints each message box, then "quit" as the program ends.
int runProgram(int argc, char** argv)
{
    Application app(argc, argv);
    const QString directory = qEnvironmentVariable("TAVRIX_DIALOGS_CHILD");
    const QString text = qEnvironmentVariable("TAVRIX_DIALOGS_TEXT");
    // Flushing after each line keeps what was printed even if the process ends abnormally.
    // qPrintable() encodes in the local 8-bit encoding and saveEndsProgram() decodes as UTF-8, so
    // the two have to agree.
    auto print = [](const QString& line) {
        std::fputs(qPrintable(line + u'\n'), stdout);
        std::fflush(stdout);
    };
    // The watcher has to exist before the window, because the window's constructor already raises
    // a message box, and the parent expects that box as the first line.
    BoxWatcher boxes([&](const QString& box) { print(QStringLiteral("box ") + box); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] { print(QStringLiteral("quit")); });

    TMAIN window(directory); // its start-up pass fails at once: the interval is not a number
    window.show();
    // The outer timer fires once app.exec() runs. The inner one must be queued before N2Click(),
    // which does not return until the dialog has closed; queued after it, it would find no open
    // dialog to fill in and save.
    QTimer::singleShot(0, &window, [&] {
        QTimer::singleShot(0, &window, [&] { // runs in the dialog's own loop
            Tfset* fset = window.findChild<Tfset*>();
            if (!fset) {
                QCoreApplication::exit(4);
                return;
            }
            fset->ui->edt1->setText(text);
            fset->ui->btn1->click();
        });
        window.N2Click(); // "设置"
        // Reached only when the dialog has closed. After a successful save the exit request has
        // already ended the loops, so this timer has no loop to fire in and the code is 0; after a
        // blank save the program lives on and ends here with 2.
        QTimer::singleShot(1000, [] { QCoreApplication::exit(2); });
    });
    // Backstop for a dialog that stays open: N2Click() is then still waiting, so the one-second
    // timer was not started. The five seconds count from before the event loop and must stay well
    // above that one second, or a blank save would end with 3 instead of 2.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(3); });
    return app.exec();
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void frame_data();
    void frame();
    void smallScreen_data();
    void smallScreen();
    void controls_data();
    void controls();
    void saveWritesTextAsTyped_data();
    void saveWritesTextAsTyped();
    void notANumberIsReportedByNextStart();
    void leavingWithoutWriting_data();
    void leavingWithoutWriting();
    void keysNeitherSaveNorClose();
    void lineBreaksDropped_data();
    void lineBreaksDropped();
    void failedWriteKeepsDialogOpen_data();
    void failedWriteKeepsDialogOpen();
    void aboutNoteIsNotKept();
    void saveEndsProgram_data();
    void saveEndsProgram();
    void qtsOwnWordsAreChinese_data();
    void qtsOwnWordsAreChinese();
    void editMenusAreChinese();

private:
    // Shared by the tests that only look at the dialogs. No test puts a config.ini here, so a
    // settings dialog opened on it starts without a file; the tests that save use a temporary
    // directory of their own.
    QTemporaryDir m_dir;

    // Any kind other than "fset" gives the about dialog. The dialog has no parent, which is why
    // smallScreen() builds its own with an owner window.
    std::unique_ptr<QDialog> make(const QString& kind)
    {
        if (kind == QLatin1String("fset"))
            return std::make_unique<Tfset>(m_dir.path());
        return std::make_unique<Tguanyu>();
    }
};

void TestDialogs::frame_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("clientSize");
    QTest::addColumn<QString>("firstFocus");

    QTest::newRow("settings") << "fset"
                              << "系统设置" << QSize(827, 351) << "edt1";
    QTest::newRow("about") << "guanyu"
                           << "关于系统" << QSize(929, 387) << "mmo1";
}

// The kind column serves twice: it selects the dialog in make() and is the object name the dialog
// must have.
void TestDialogs::frame()
{
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    QFETCH(QSize, clientSize);
    QFETCH(QString, firstFocus);

    const std::unique_ptr<QDialog> dialog = make(kind);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    QCOMPARE(dialog->objectName(), kind);
    QCOMPARE(dialog->windowTitle(), caption);
    QCOMPARE(dialog->size(), clientSize);
    // Minimum and maximum both equal to the client size are what make the dialog impossible to
    // resize.
    QCOMPARE(dialog->minimumSize(), clientSize);
    QCOMPARE(dialog->maximumSize(), clientSize);
    const Qt::WindowFlags flags = dialog->windowFlags();
    QVERIFY(flags.testFlags(Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testAnyFlags(Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint));
    // The centre is that of the whole screen, not of its free area, and it is the frame, caption
    // included, that is centred. smallScreen() covers the case where the dialog does not fit.
    QCOMPARE(dialog->frameGeometry().center(), dialog->screen()->geometry().center());
    QCOMPARE(dialog->font().pixelSize(), 12);
    QCOMPARE(dialog->font().families().value(0), QStringLiteral("Segoe UI"));
    QCOMPARE(dialog->focusWidget()->objectName(), firstFocus);
}

// On an 800 x 600 screen, narrower than both dialogs, a dialog lies wholly on
// the screen's free area; its controls keep their places and scroll, so 关闭
// can be brought into view and pressed.
void TestDialogs::smallScreen_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("closePlace"); // 关闭, where the layout puts it
    QTest::newRow("settings") << "fset" << QRect(680, 280, 75, 25);
    // The button spans x 824 to 898, past the right edge of an 800-pixel-wide screen, so this row
    // passes only if scrolling really brings it into view.
    QTest::newRow("about") << "guanyu" << QRect(824, 328, 75, 25);
}

void TestDialogs::smallScreen()
{
    QFETCH(QString, kind);
    QFETCH(QRect, closePlace);
    // Stays null when the running platform has no screen of that name; the QVERIFY2 below then
    // ends the test before the pointer is used.
    QScreen* small = nullptr;
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == QLatin1String("small"))
            small = screen;
    QVERIFY2(small, "the test's screens have no 800 x 600 one");
    QCOMPARE(small->size(), QSize(800, 600));

    // Opened over a window on that screen, as the main window opens them.
    QWidget owner;
    // The offset is added to the screen's own top-left corner because window positions are in
    // desktop coordinates shared by the screens; a plain (20, 40) could land on another screen.
    owner.setGeometry(QRect(small->geometry().topLeft() + QPoint(20, 40), QSize(300, 200)));
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QCOMPARE(owner.screen(), small);
    std::unique_ptr<QDialog> dialog;
    if (kind == QLatin1String("fset"))
        dialog = std::make_unique<Tfset>(m_dir.path(), &owner);
    else
        dialog = std::make_unique<Tguanyu>(&owner);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    const QRect area = small->availableGeometry();
    QVERIFY2(area.contains(dialog->frameGeometry()),
        qPrintable(QStringLiteral("%1,%2 %3x%4")
                       .arg(dialog->frameGeometry().x())
                       .arg(dialog->frameGeometry().y())
                       .arg(dialog->frameGeometry().width())
                       .arg(dialog->frameGeometry().height())));
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize()); // still not resizable

    auto* close = dialog->findChild<QPushButton*>(QStringLiteral("btn11"));
    QVERIFY(close);
    // geometry() is relative to the button's parent, so scrolling does not change it, and the
    // numbers can be the same as in the btn11 rows of controls_data().
    QCOMPARE(close->geometry(), closePlace);
    auto* scroll = dialog->findChild<QScrollArea*>();
    QVERIFY(scroll);
    // The button lies near the bottom right corner, so both bars go to their ends. If a direction
    // needs no scrolling, its maximum equals its minimum and the call changes nothing.
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    // mapTo() needs the viewport to be an ancestor of the button, so this also relies on the
    // button being inside the scroll area. The check against the dialog's own rectangle that
    // follows is separate: a viewport larger than the dialog would pass the first and fail the
    // second.
    const QRect shown(close->mapTo(scroll->viewport(), QPoint(0, 0)), close->size());
    QVERIFY(scroll->viewport()->rect().contains(shown));
    QVERIFY(dialog->rect().contains(QRect(close->mapTo(dialog.get(), QPoint(0, 0)), close->size())));
    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(!dialog->isVisible());
}

void TestDialogs::controls_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place"); // an empty size: sized to its text
    QTest::addColumn<int>("fontHeight");
    QTest::addColumn<QString>("text");

    QTest::newRow("fset lbl1") << "fset"
                               << "lbl1" << QRect(160, 56, 0, 0) << 27 << "多久提醒一次:";
    // Width 161 is compared exactly, while height 0 leaves the height to the size hint check in
    // controls().
    QTest::newRow("fset edt1") << "fset"
                               << "edt1" << QRect(384, 53, 161, 0) << 27 << "";
    QTest::newRow("fset lbl11") << "fset"
                                << "lbl11" << QRect(584, 56, 0, 0) << 27 << "秒";
    QTest::newRow("fset btn1") << "fset"
                               << "btn1" << QRect(584, 280, 75, 25) << 12 << "保存";
    QTest::newRow("fset btn11") << "fset"
                                << "btn11" << QRect(680, 280, 75, 25) << 12 << "关闭";
    QTest::newRow("guanyu pnl1") << "guanyu"
                                 << "pnl1" << QRect(80, 56, 761, 217) << 12 << "";
    QTest::newRow("guanyu lbl1") << "guanyu"
                                 << "lbl1" << QRect(48, 40, 0, 0) << 12
                                 << "本系统是为了让客户的报修,能够及时收到提示而开发的系统;";
    QTest::newRow("guanyu mmo1")
        << "guanyu"
        << "mmo1" << QRect(48, 88, 657, 89) << 12
        << "2025-08-19 完美解决没有网的情况下,程序报错问题,可以做到,没有网了就不动作,有网了自动连接!";
    QTest::newRow("guanyu btn11") << "guanyu"
                                  << "btn11" << QRect(824, 328, 75, 25) << 12 << "关闭";
}

// The dialog is not shown here, so positions, sizes and fonts must be right once the constructor
// has run. Positions are relative to a widget's parent, not to the dialog.
void TestDialogs::controls()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(int, fontHeight);
    QFETCH(QString, text);

    const std::unique_ptr<QDialog> dialog = make(kind);
    auto* widget = dialog->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->pos(), place.topLeft());
    if (place.width() > 0)
        QCOMPARE(widget->width(), place.width());
    if (place.height() > 0)
        QCOMPARE(widget->height(), place.height());
    // Labels and the edit box are as large as their text needs.
    if (qobject_cast<QLabel*>(widget) || qobject_cast<QLineEdit*>(widget))
        QVERIFY(widget->height() >= widget->sizeHint().height());
    if (qobject_cast<QLabel*>(widget))
        QVERIFY(widget->width() >= widget->sizeHint().width());
    QCOMPARE(widget->font().pixelSize(), fontHeight);

    // Only labels, buttons and the text box fill this in. For the edit box and the panel it stays
    // empty, so their rows must carry an empty text; what the edit box shows is tested in
    // saveWritesTextAsTyped().
    QString shown;
    if (auto* label = qobject_cast<QLabel*>(widget))
        shown = label->text();
    else if (auto* button = qobject_cast<QPushButton*>(widget))
        shown = button->text();
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget))
        shown = memo->toPlainText();
    QCOMPARE(shown, text);
}

void TestDialogs::saveWritesTextAsTyped_data()
{
    QTest::addColumn<QString>("file"); // fixture placed as config.ini; empty: none
    QTest::addColumn<QString>("shown"); // what the dialog opens with
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected"); // fixture: the file after the save
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QString>("shownNext"); // what a new dialog opens with

    QTest::newRow("creates config.ini") << ""
                                        << ""
                                        << "60"
                                        << "created.ini" << QByteArray("UTF-8") << "60";
    // The blanks go into the file as typed but are gone when the value is read: " 45 " is written
    // as "时间= 45 ", and the next dialog opens with "45".
    QTest::newRow("blanks around kept") << "utf8.ini"
                                        << "30"
                                        << " 45 "
                                        << "utf8-spaced.ini" << QByteArray("UTF-8") << "45";
    QTest::newRow("not a number") << "utf8.ini"
                                  << "30"
                                  << "abc"
                                  << "utf8-abc.ini" << QByteArray("UTF-8") << "abc";
    // GB18030 extends GBK, so its decoder reads the saved file. The row shows that a save keeps
    // the file's encoding rather than turning it into UTF-8.
    QTest::newRow("GBK file with comments") << "gbk.ini"
                                            << "30"
                                            << "45"
                                            << "gbk-saved.ini" << QByteArray("GB18030") << "45";
}

void TestDialogs::saveWritesTextAsTyped()
{
    QFETCH(QString, file);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(QByteArray, encoding);
    QFETCH(QString, shownNext);

    QTemporaryDir dir;
    QVERIFY(placeConfig(file, dir.path()));
    const QString config = dir.filePath(QStringLiteral("config.ini"));
    BoxWatcher boxes;
    {
        // The braces end the dialog's life before the checks on con and on the file, so that con
        // can be tested both while the dialog is open and after it is gone.
        Tfset fset(dir.path());
        fset.show();
        QCOMPARE(fset.ui->edt1->text(), shown);
        QVERIFY(con && con->fileName() == config);
        // Without clearing, the typed keys would be added to the value the dialog opened with,
        // such as "30" followed by "45".
        fset.ui->edt1->clear();
        QTest::keyClicks(fset.ui->edt1, typed);
        QTest::mouseClick(fset.ui->btn1, Qt::LeftButton);
        QCOMPARE(boxes.seen, QStringList { saved });
        // Also clears the request; it has to be called after a successful save even if the result
        // were of no interest, because the request outlives the dialog.
        QVERIFY(takeExitRequest());
        QVERIFY(!fset.isVisible());
        QCOMPARE(fset.result(), int(QDialog::Accepted));
    }
    QVERIFY(!con); // released with the dialog

    const QByteArray bytes = contents(config);
    // Comparing whole files covers what the save should leave alone: comments, other keys, line
    // ends and encoding. The decoded check below ties the result to the typed text, as a complete
    // line between CRLF breaks.
    QCOMPARE(bytes, contents(fixture(expected)));
    QStringDecoder decoder(encoding.constData());
    QVERIFY(QString(decoder.decode(bytes)).split(QStringLiteral("\r\n")).contains(QStringLiteral("时间=") + typed));

    Tfset next(dir.path());
    next.show();
    QCOMPARE(next.ui->edt1->text(), shownNext);
}

void TestDialogs::notANumberIsReportedByNextStart()
{
    QTemporaryDir dir;
    QVERIFY(placeConfig(QStringLiteral("utf8.ini"), dir.path()));
    BoxWatcher boxes;
    {
        Tfset fset(dir.path());
        fset.show();
        fset.ui->edt1->setText(QStringLiteral("abc"));
        fset.btn1Click();
    }
    // Must come before the window is made: its constructor reports the bad value in a message box,
    // and with the exit request pending that box's loop would return at once.
    QVERIFY(takeExitRequest());
    TMAIN window(dir.path());
    QCOMPARE(boxes.seen,
        QStringList({ saved,
            QStringLiteral("Critical|tst_dialogs|'abc' is not a valid integer value for Integer type.|确定") }));
}

void TestDialogs::leavingWithoutWriting_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("action");

    QTest::newRow("save empty") << ""
                                << "保存";
    QTest::newRow("save blanks") << "   "
                                 << "保存";
    // Tabs and control characters have to count as blank just as spaces do, so this row expects
    // the same outcome as the two above.
    QTest::newRow("save tabs and control characters") << "\t \x01\x1f "
                                                      << "保存";
    QTest::newRow("关闭 after editing") << "99"
                                        << "关闭";
    QTest::newRow("caption close after editing") << "99"
                                                 << "caption";
}

void TestDialogs::leavingWithoutWriting()
{
    QFETCH(QString, typed);
    QFETCH(QString, action);

    QTemporaryDir dir;
    QVERIFY(placeConfig(QStringLiteral("utf8.ini"), dir.path()));
    const QString config = dir.filePath(QStringLiteral("config.ini"));
    // Read before the dialog opens. A save that wrote back the same bytes would pass the content
    // comparison, but would show in the modification time.
    const QDateTime modified = QFileInfo(config).lastModified();
    BoxWatcher boxes;
    Tfset fset(dir.path());
    fset.show();
    fset.ui->edt1->setText(typed);
    if (action == QLatin1String("保存"))
        QTest::mouseClick(fset.ui->btn1, Qt::LeftButton);
    else if (action == QLatin1String("关闭"))
        QTest::mouseClick(fset.ui->btn11, Qt::LeftButton);
    else
        fset.close(); // what the caption's button sends
    QVERIFY(!fset.isVisible());
    // Saving a blank text counts as leaving: the dialog closes as rejected, with no message box
    // and no exit request, just like 关闭.
    QCOMPARE(fset.result(), int(QDialog::Rejected));
    QCOMPARE(boxes.seen, QStringList());
    QVERIFY(!takeExitRequest());
    QCOMPARE(contents(config), contents(fixture(QStringLiteral("utf8.ini"))));
    QCOMPARE(QFileInfo(config).lastModified(), modified);
}

void TestDialogs::keysNeitherSaveNorClose()
{
    QTemporaryDir dir;
    BoxWatcher boxes;
    Tfset fset(dir.path());
    fset.show();
    QTest::keyClicks(fset.ui->edt1, QStringLiteral("45"));
    // In a plain QDialog, Return in an edit box can press the default button and Escape rejects
    // the dialog. Neither may happen here. No config.ini was placed, so an unwanted save would
    // show as a new file.
    QTest::keyClick(fset.ui->edt1, Qt::Key_Return);
    QTest::keyClick(fset.ui->edt1, Qt::Key_Escape);
    QVERIFY(fset.isVisible());
    QCOMPARE(boxes.seen, QStringList());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("config.ini"))));

    // Enter presses the button that has the focus.
    fset.ui->btn11->setFocus();
    QTest::keyClick(fset.ui->btn11, Qt::Key_Return);
    QVERIFY(!fset.isVisible());
}

// The box holds one line: line breaks pasted or set into it are dropped where
// they come in, so a save writes one line and adds no key or section.
void TestDialogs::lineBreaksDropped_data()
{
    QTest::addColumn<QString>("before"); // in the box, cursor at its end
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<bool>("viaClipboard"); // false: set as the box's text
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("cursor");
    const auto row = [](const char* name, const char* before, const char* pasted, bool viaClipboard,
                         const char* expected, int cursor) {
        QTest::newRow(name) << QString::fromUtf8(before) << QString::fromUtf8(pasted) << viaClipboard
                            << QString::fromUtf8(expected) << cursor;
    };

    // The cursor column counts QString characters, not bytes: "45[其他]x=1" has 9, and "30服务器=host"
    // in the next row has 2 + 3 + 1 + 4 = 10.
    row("pasted: a section", "", "45\n[其他]\nx=1", true, "45[其他]x=1", 9);
    row("pasted: another key, CRLF", "", "30\r\n服务器=host", true, "30服务器=host", 10);
    row("pasted after text: trailing line break", "3", "0\r\n", true, "30", 2);
    row("set: CR only", "", "30\r服务器=host", false, "30服务器=host", 10);
}

void TestDialogs::lineBreaksDropped()
{
    QFETCH(QString, before);
    QFETCH(QString, pasted);
    QFETCH(bool, viaClipboard);
    QFETCH(QString, expected);
    QFETCH(int, cursor);

    QTemporaryDir dir;
    QVERIFY(placeConfig(QStringLiteral("utf8.ini"), dir.path()));
    const IniFile config(dir.filePath(QStringLiteral("config.ini")));
    // Remembered from before the save, because two rows bring in "服务器=host". If that text became a
    // line of its own, this key would read "host" afterwards.
    const QString server = config.readString(QStringLiteral("参数"), QStringLiteral("服务器"), QString());
    BoxWatcher boxes;
    Tfset fset(dir.path());
    fset.show();
    fset.ui->edt1->setText(before);
    if (viaClipboard) {
        QGuiApplication::clipboard()->setText(pasted);
        // Makes sure that the line breaks reached the clipboard. If they were lost there, the edit
        // box would get one line anyway and the test would prove nothing.
        QCOMPARE(QGuiApplication::clipboard()->text(), pasted);
        fset.ui->edt1->paste();
    } else {
        fset.ui->edt1->setText(before + pasted);
    }
    QCOMPARE(fset.ui->edt1->text(), expected);
    QCOMPARE(fset.ui->edt1->cursorPosition(), cursor);

    QTest::mouseClick(fset.ui->btn1, Qt::LeftButton);
    QCOMPARE(boxes.seen, QStringList { saved });
    QVERIFY(takeExitRequest());
    QCOMPARE(config.readString(QStringLiteral("参数"), QStringLiteral("时间"), QString()), expected);
    QCOMPARE(config.readString(QStringLiteral("参数"), QStringLiteral("服务器"), QString()), server);
    QCOMPARE(config.readString(QStringLiteral("其他"), QStringLiteral("x"), QStringLiteral("absent")),
        QStringLiteral("absent"));
    // The fixture already has the interval's line, so a correct save replaces it and the number of
    // line breaks stays the same. A break that slipped through would add at least one.
    QCOMPARE(contents(config.fileName()).count('\n'), contents(fixture(QStringLiteral("utf8.ini"))).count('\n'));
}

void TestDialogs::failedWriteKeepsDialogOpen_data()
{
    QTest::addColumn<QString>("place"); // where config.ini is looked for, under the test's directory
    QTest::addColumn<bool>("configIsDirectory");

    QTest::newRow("directory missing") << "missing" << false;
    // A directory named config.ini stands where the file should go. Both rows fail for root too,
    // which taking away write permission would not achieve.
    QTest::newRow("config.ini is a directory") << "taken" << true;
}

void TestDialogs::failedWriteKeepsDialogOpen()
{
    QFETCH(QString, place);
    QFETCH(bool, configIsDirectory);

    QTemporaryDir dir;
    const QString directory = dir.filePath(place);
    const QString config = directory + QStringLiteral("/config.ini");
    if (configIsDirectory)
        QVERIFY(QDir().mkpath(config));
    BoxWatcher boxes;
    Tfset fset(directory);
    fset.show();
    fset.ui->edt1->setText(QStringLiteral("45"));
    QTest::mouseClick(fset.ui->btn1, Qt::LeftButton);
    // The message names the full path, so the directory is joined with "/" above in exactly the
    // form expected here.
    QCOMPARE(
        boxes.seen, QStringList { QStringLiteral("Critical|tst_dialogs|Unable to write to %1.|确定").arg(config) });
    QVERIFY(fset.isVisible());
    QVERIFY(!takeExitRequest());
    QCOMPARE(fset.ui->edt1->text(), QStringLiteral("45"));
    // For the missing directory this is false because nothing exists at that path; for the other
    // row it shows that the directory was not replaced by a file.
    QCOMPARE(QFileInfo(config).isDir(), configIsDirectory);
}

void TestDialogs::aboutNoteIsNotKept()
{
    QString original;
    {
        Tguanyu guanyu;
        guanyu.show();
        original = guanyu.ui->mmo1->toPlainText();
        QTest::keyClicks(guanyu.ui->mmo1, QStringLiteral("typed"));
        // A new text box has its cursor at the start, so the typed text lands in front of the
        // note. The second dialog must show the note without it.
        QCOMPARE(guanyu.ui->mmo1->toPlainText(), QStringLiteral("typed") + original);
        QTest::mouseClick(guanyu.ui->btn11, Qt::LeftButton);
        QVERIFY(!guanyu.isVisible());
    }
    Tguanyu next;
    next.show();
    QCOMPARE(next.ui->mmo1->toPlainText(), original);
}

void TestDialogs::saveEndsProgram_data()
{
    QTest::addColumn<QString>("place"); // the program's directory, under the test's
    QTest::addColumn<QString>("typed");
    // These are the codes of runProgram(): 0 when the save ended the program, 2 when it ran on
    // after the dialog closed, 3 when the dialog was still open.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("lastBox"); // with %1 for config.ini's path

    QTest::newRow("saved: the program ends") << "."
                                             << "45" << 0 << saved;
    QTest::newRow("blank: the program keeps running") << "."
                                                      << "  " << 2 << "";
    QTest::newRow("write failed: dialog and program stay")
        << "missing"
        << "45" << 3 << "Critical|tst_dialogs|Unable to write to %1.|确定";
}

void TestDialogs::saveEndsProgram()
{
    QFETCH(QString, place);
    QFETCH(QString, typed);
    QFETCH(int, exitCode);
    QFETCH(QString, lastBox);

    QTemporaryDir dir;
    // This file's interval is "abc", which makes the child's start-up pass fail with a message box
    // instead of going on to connect.
    QVERIFY(placeConfig(QStringLiteral("utf8-abc.ini"), dir.path()));
    // Turns "<dir>/." into "<dir>", so that the path in the child's message matches the one built
    // below character for character.
    const QString directory = QDir::cleanPath(dir.filePath(place));
    QProcess child;
    // The child needs the inherited environment: main() has already put the screen configuration
    // into QT_QPA_PLATFORM, and the child takes it over from there.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVRIX_DIALOGS_CHILD"), directory);
    env.insert(QStringLiteral("TAVRIX_DIALOGS_TEXT"), typed);
    child.setProcessEnvironment(env);
    // The test starts its own binary again; the variable set above sends main() into runProgram()
    // instead of the tests.
    child.start(QCoreApplication::applicationFilePath());
    QVERIFY(child.waitForFinished(30000));
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, child.readAllStandardError().constData());
    QCOMPARE(child.exitCode(), exitCode);

    // The main window's start-up report, the dialog's box if any, then the end.
    const QString startup
        = QStringLiteral("box Critical|tst_dialogs|%1 is not a valid integer value for Integer type.|确定")
              .arg(place == QLatin1String(".") ? QStringLiteral("'abc'") : QStringLiteral("''"));
    // With "missing" there is no file to read, so the start-up report quotes an empty value, '';
    // with "." it quotes 'abc' from the fixture.
    QStringList expected { startup };
    if (!lastBox.isEmpty())
        expected << QStringLiteral("box ")
                + lastBox.replace(QStringLiteral("%1"), directory + QStringLiteral("/config.ini"));
    // aboutToQuit is sent whenever the application's loop ends, so this line closes the output for
    // codes 2 and 3 as well as for 0.
    expected << QStringLiteral("quit");
    QCOMPARE(lines, expected);
    if (exitCode == 0)
        QCOMPARE(contents(dir.filePath(QStringLiteral("config.ini"))).contains("\r\n时间=45\r\n"), true);
}

// The standard buttons read as Windows' own boxes do on a Chinese desk.
void TestDialogs::qtsOwnWordsAreChinese_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("OK") << int(QMessageBox::Ok) << "确定";
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << "取消";
    QTest::newRow("Yes") << int(QMessageBox::Yes) << "是(&Y)";
    QTest::newRow("No") << int(QMessageBox::No) << "否(&N)";
}

void TestDialogs::qtsOwnWordsAreChinese()
{
    QFETCH(int, button);
    QFETCH(QString, text);
    // The box is not shown: its standard button gets its text when the box is built, which is all
    // this test needs.
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("提示信息"), QStringLiteral("?"), QMessageBox::StandardButtons(button));
    QCOMPARE(box.button(QMessageBox::StandardButton(button))->text(), text);
}

// The menus Qt gives the settings' edit box and the about text box.
void TestDialogs::editMenusAreChinese()
{
    Tfset fset(m_dir.path());
    Tguanyu guanyu;
    // createStandardContextMenu() hands its menu to the caller, hence the unique_ptr. The menus
    // are children of the widgets, so they are declared after the dialogs and destroyed before
    // them; the other way round they would be deleted twice.
    const std::unique_ptr<QMenu> menus[] = { std::unique_ptr<QMenu>(fset.ui->edt1->createStandardContextMenu()),
        std::unique_ptr<QMenu>(guanyu.ui->mmo1->createStandardContextMenu()) };
    // Two letters in a row are needed for a match, so the single access key in "复制(&C)" passes
    // while an untranslated "Copy" is caught.
    const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{2,}"));
    for (const auto& menu : menus) {
        QStringList entries; // without the key after the tab ("Ctrl+C")
        for (const QAction* action : menu->actions())
            if (!action->isSeparator())
                entries << action->text().section(u'\t', 0, 0);
        const QString all = entries.join(u'|');
        QVERIFY2(entries.contains(QStringLiteral("复制(&C)")), qPrintable(all));
        QVERIFY2(entries.contains(QStringLiteral("粘贴(&P)")), qPrintable(all));
        QVERIFY2(!all.contains(latinWord), qPrintable(all));
    }
}

// The platform variable has to be settled before an application object is made, because Qt reads
// it at that point. A value other than plain "offscreen" is left as it is, and smallScreen() then
// fails unless that platform has a screen named "small".
int main(int argc, char** argv)
{
    // A desktop-sized screen: the offscreen platform's own is narrower than the dialogs.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" FIXTURES_DIR "/dialogs/screen.json");
    if (qEnvironmentVariableIsSet("TAVRIX_DIALOGS_CHILD"))
        return runProgram(argc, argv);
    // Made before the tests because widgets need an application object, and declared first so that
    // it outlives them.
    Application app(argc, argv); // the program's own: Qt's words in Chinese
    TestDialogs test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialogs.moc"
