#pragma once

// What the Google Benchmark programs over Qt share: a scratch folder for their files, and a
// main that runs them under an offscreen application with a data folder inside the scratch.
#include "Storage/Log.h"
#include "fixtures/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

inline QTemporaryDir& scratch()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/yendar-bench-XXXXXX"));
    return dir;
}

inline int runQtBenchmarks(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("YENDAR_DATA", QFile::encodeName(scratch().path() + QStringLiteral("/data")));
    Log::open(TestEnv::layout().logFile());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
