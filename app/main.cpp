// quillon [--screenshot <png>] [--quit-after-run] [station folder]: the
// production program, started in the station folder (the working folder when
// none is named); the options are told in app/RunOptions.h.
#include <QApplication>

#include <iostream>

#include "app/Application.h"
#include "app/RunOptions.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    std::vector<std::string> args;
    for (const QString& a : QApplication::arguments().mid(1))
        args.push_back(a.toStdString());
    std::string error;
    if (!app::ParseArguments(args, app::CurrentRunOptions(), error)) {
        std::cerr << "quillon: " << error << "\n"
                  << "usage: quillon [--screenshot <png>] [--quit-after-run] [station folder]\n";
        return 2;
    }
    return app::RunQuillon(app::CurrentRunOptions().stationFolder);
}
