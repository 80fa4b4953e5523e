// A 20-line receipt on its way to a receipt printer: rendered as ESC/POS beside the PDF a
// printer with a driver gets, and sent as ESC/POS to a raw queue of a private cupsd, until the
// printer has taken it. No database is involved: no durable commit, no page written.

#include "platform/report/report.h"
#include "tests/support/privatecups.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Laid out once: the benchmarks measure what happens after prepare.
const kova::Report& receipt()
{
    static const std::unique_ptr<kova::Report> report = [] {
        auto r = std::make_unique<kova::Report>();
        QString text = QStringLiteral("page roll 80\nmargins 4 3 4 8\nfont \"DejaVu Sans\" 9\nband title\n"
                                      "  text size=15 bold align=centre : Corner Shop\n"
                                      "  text size=11 bold : Invoice 4711\n  line dashed\n");
        for (int i = 1; i <= 20; ++i)
            text += QStringLiteral("  row\n    text w=9 align=right : %1\n    text x=12 w=38 : Item number %1\n"
                                   "    text x=52 align=right : %1.50\n  end\n")
                        .arg(i);
        text += QStringLiteral("  line weight=0.4\n  row\n    text size=13 bold : TOTAL\n"
                               "    text size=13 bold align=right : 220.00\n  end\n");
        r->loadFromText(text, QStringLiteral("receipt.frf"));
        r->prepare();
        return r;
    }();
    return *report;
}

void BM_EscposRender(benchmark::State& state)
{
    qsizetype bytes = 0;
    for (auto _ : state)
        bytes = receipt().escposJob(576).size();
    state.counters["job_bytes"] = double(bytes);
}
BENCHMARK(BM_EscposRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PdfRender(benchmark::State& state)
{
    QTemporaryDir dir;
    for (auto _ : state)
        receipt().exportPdf(dir.filePath(QStringLiteral("receipt.pdf")));
}
BENCHMARK(BM_PdfRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EscposRenderAndSend(benchmark::State& state)
{
    PrivateCups cups;
    for (auto _ : state)
        receipt().print(PrivateCups::receiptPrinter);
}
BENCHMARK(BM_EscposRenderAndSend)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
