#pragma once
// What the report tests read from prepared pages and from PDF files.

#include "platform/report/pages.h"
#include "platform/report/report.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

template <typename Item>
std::vector<Item> itemsOf(const kova::Report& r, int page)
{
    std::vector<Item> items;
    for (const kova::report::PageItem& item : r.prepared().pages.at(page - 1).items)
        if (const auto* found = std::get_if<Item>(&item))
            items.push_back(*found);
    return items;
}

inline std::vector<kova::report::TextItem> textItems(const kova::Report& r, int page)
{
    return itemsOf<kova::report::TextItem>(r, page);
}

inline std::vector<kova::report::ImageItem> imageItems(const kova::Report& r, int page)
{
    return itemsOf<kova::report::ImageItem>(r, page);
}

// The text runs of a page in the order they were laid out.
inline QStringList pageTexts(const kova::Report& r, int page)
{
    QStringList texts;
    for (const kova::report::TextItem& run : textItems(r, page))
        texts << run.text;
    return texts;
}

inline void expectReportError(const std::function<void()>& run, const char* part)
{
    try {
        run();
        ADD_FAILURE() << "no ReportError; expected one with: " << part;
    } catch (const kova::ReportError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr(part));
    }
}

// A report of three A5 pages: bands too tall to share a page, the data band on a sample row.
inline void prepareThreePages(kova::Report& r)
{
    r.loadFromText(QStringLiteral("page A5\n"
                                  "band title\n  text : First\n  space 185\n"
                                  "band data SAMPLE\n  text : Second\n  space 185\n"
                                  "band summary\n  text : Third\n"),
                   QStringLiteral("three.frf"));
    r.prepareSample();
    ASSERT_EQ(r.pageCount(), 3);
}

// Pixels that are not white.
inline int inkPixels(const QImage& image)
{
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != QColor(Qt::white))
                ++ink;
    return ink;
}

// Output of a poppler tool (scripts/install-deps installs poppler-utils).
inline QString popplerOutput(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << tool.toStdString() << " failed (poppler-utils installed?): "
                      << process.errorString().toStdString() << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline QString pdfText(const QString& pdf)
{
    return popplerOutput(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
}

// The size of the first page in points.
inline QSizeF pdfPageSize(const QString& pdf)
{
    const QString info = popplerOutput(QStringLiteral("pdfinfo"), {pdf});
    static const QRegularExpression size(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"));
    const auto m = size.match(info);
    if (!m.hasMatch()) {
        ADD_FAILURE() << "no page size in: " << info.toStdString();
        return {};
    }
    return QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
}
