// Loaded into tavrix.exe by Qt (QT_QPA_GENERIC_PLUGINS=tavrixprobe:<file>),
// this writes what the main window shows, twice a second, to <file> (UTF-8):
//   title <window title>
//   headline <the headline's text>
//   <list object name> <row> <cell>\t<cell>...
// The file is replaced whole, so a reader never sees half of it.
#include <QAbstractItemModel>
#include <QApplication>
#include <QGenericPlugin>
#include <QLabel>
#include <QSaveFile>
#include <QTableView>
#include <QTimer>
#include <QWidget>

namespace {

class Probe : public QObject
{
public:
    explicit Probe(const QString& path)
        : m_path(path)
    {
        connect(&m_timer, &QTimer::timeout, this, &Probe::write);
        m_timer.start(500);
    }

private:
    void write()
    {
        QString text;
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows) {
            if (window->objectName() != QLatin1String("TMAIN"))
                continue;
            text += QStringLiteral("title ") + window->windowTitle() + QLatin1Char('\n');
            if (auto* headline = window->findChild<QLabel*>(QStringLiteral("lbl1")))
                text += QStringLiteral("headline ") + headline->text() + QLatin1Char('\n');
            for (const char* name : { "dbgrd2", "dbgrd1" }) {
                auto* view = window->findChild<QTableView*>(QLatin1String(name));
                const QAbstractItemModel* model = view ? view->model() : nullptr;
                if (!model)
                    continue;
                for (int row = 0; row < model->rowCount(); ++row) {
                    QStringList cells;
                    for (int column = 0; column < model->columnCount(); ++column)
                        cells << model->index(row, column).data().toString();
                    text += QStringLiteral("%1 %2 ").arg(QLatin1String(name)).arg(row) + cells.join(QLatin1Char('\t'))
                        + QLatin1Char('\n');
                }
            }
        }
        QSaveFile file(m_path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text.toUtf8());
            file.commit();
        }
    }

    QString m_path;
    QTimer m_timer;
};

} // namespace

class ProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe.json")
public:
    QObject* create(const QString& key, const QString& arguments) override
    {
        return key == QLatin1String("tavrixprobe") ? new Probe(arguments) : nullptr;
    }
};

#include "probe.moc"
