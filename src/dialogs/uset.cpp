#include "dialogs/uset.h"

#include "components/errorreport.h"
#include "components/uifont.h"
#include "core/error.h"
#include "monitor/configfile.h"
#include "ui_uset.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QShowEvent>
#include <algorithm>

std::unique_ptr<IniFile> con;

namespace {

// Blank after trimming blanks and control characters (every code up to the
// blank's) from both ends.
bool isBlank(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= u' '; });
}

} // namespace

Tfset::Tfset(const QString& directory, QWidget* parent)
    : FixedDialog(parent)
    , ui(std::make_unique<Ui::Tfset>())
{
    ui->setupUi(this);
    fixFrame();
    const QFont large = UiFont::pixels(27);
    ui->lbl1->setFont(large);
    ui->edt1->setFont(large);
    ui->lbl11->setFont(large);
    ui->lbl1->adjustSize();
    ui->lbl11->adjustSize();
    ui->edt1->resize(ui->edt1->width(), ui->edt1->sizeHint().height());

    connect(ui->edt1, &QLineEdit::textChanged, this, &Tfset::edt1Change);
    connect(ui->btn1, &QPushButton::clicked, this, &Tfset::btn1Click);
    connect(ui->btn11, &QPushButton::clicked, this, &Tfset::btn11Click);

    FormCreate(directory);
}

Tfset::~Tfset()
{
    con.reset();
}

void Tfset::FormCreate(const QString& directory)
{
    con = std::make_unique<IniFile>(ConfigFile::open(directory));
}

void Tfset::FormShow()
{
    ui->edt1->setText(ConfigFile::intervalText(*con));
}

// The box holds one line: a line break typed or pasted into it would become a
// line of config.ini of its own. Line breaks are dropped where they come in.
void Tfset::edt1Change(const QString& text)
{
    const auto isLineBreak = [](QChar c) { return c == u'\r' || c == u'\n'; };
    if (std::none_of(text.begin(), text.end(), isLineBreak))
        return;
    const int cursor = ui->edt1->cursorPosition();
    const auto before
        = std::count_if(text.begin(), text.begin() + std::min<qsizetype>(cursor, text.size()), isLineBreak);
    QString line = text;
    line.removeIf(isLineBreak);
    ui->edt1->setText(line); // comes back here once, without line breaks
    ui->edt1->setCursorPosition(int(cursor - before));
}

void Tfset::btn1Click()
{
    const QString text = ui->edt1->text();
    if (isBlank(text)) {
        close();
        return;
    }
    // Stored as typed: the next pass of init reports a value that is not a number.
    try {
        con->writeString(ConfigFile::section, ConfigFile::intervalKey, text);
    } catch (const Error& error) {
        ErrorReport::show(error.message());
        return;
    }
    QMessageBox saved(QMessageBox::Information, QStringLiteral("提示信息"), QStringLiteral("保存成功,需要重启生效!"),
        QMessageBox::Ok, this);
    saved.setWindowModality(Qt::WindowModal); // the tray keeps answering behind it
    saved.exec();

    // The message asks for a restart, so the program ends here.
    // exit() ends every running event loop, this dialog's included; quit()
    // would first ask every window to close, and the main window only hides.
    QCoreApplication::exit(0);
    accept();
}

void Tfset::btn11Click()
{
    close();
}

void Tfset::showEvent(QShowEvent* event)
{
    FixedDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}
