// quillon [station folder]: the production program, started in the station
// folder (the working folder when none is named).
#include <QApplication>

#include "app/Application.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList args = QApplication::arguments();
    const std::string station = args.size() > 1 ? args.at(1).toStdString() : std::string();
    return app::RunQuillon(station);
}
