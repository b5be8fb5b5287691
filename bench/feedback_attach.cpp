// Attaching a screenshot to a feedback report: decoding the file and re-encoding it as the
// JPEG that is sent (long side 2560, on white, quality 82), against ImageMagick's `convert` of
// the same file with the same size, background and quality in the same run.
//
//   build/bench_feedback_attach
#include "Feedback/AttachmentImage.h"
#include "fixtures/TestImages.h"

#include "QtBenchmark.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// 0: a 2560 x 1440 screenshot (kept at its size), 1: a 5120 x 2880 one (halved).
QString inputFile(int which)
{
    const QString path = scratch().path() + QStringLiteral("/input-%1.png").arg(which);
    if (!QFile::exists(path))
        TestImages::writePng(TestImages::uiLike(which == 0 ? QSize(2560, 1440) : QSize(5120, 2880)), path);
    return path;
}

void BM_Attach(benchmark::State& state)
{
    const QString file = inputFile(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(AttachmentImage::make(AttachmentImage::decodeFile(file)));
}

void BM_ConvertReference(benchmark::State& state)
{
    const QString file = inputFile(static_cast<int>(state.range(0)));
    const QString out = scratch().path() + QStringLiteral("/convert-out.jpg");
    for (auto _ : state) {
        QProcess convert;
        convert.start(QStringLiteral("convert"),
                      {file, QStringLiteral("-resize"), QStringLiteral("2560x2560>"), QStringLiteral("-background"),
                       QStringLiteral("white"), QStringLiteral("-flatten"), QStringLiteral("-quality"),
                       QStringLiteral("82"), out});
        if (!convert.waitForFinished(120'000) || convert.exitCode() != 0) {
            state.SkipWithError("convert failed");
            break;
        }
    }
}

} // namespace

BENCHMARK(BM_Attach)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertReference)->DenseRange(0, 1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv);
}
