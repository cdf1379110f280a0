#include <QApplication>
#include <QLabel>

#include "platform/Files.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tolvane");
    QApplication::setOrganizationName("Morvath Software");
    QLabel label(QString("Tolvane - %1").arg(QString::fromStdString(plat::ProgramDirectory())));
    label.resize(480, 120);
    label.show();
    return app.exec();
}
