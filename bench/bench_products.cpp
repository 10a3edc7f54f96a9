// Generates two audit files of one read each in a temporary folder: one that lists PRODUCTS
// products (a PA1, a PA2 and the LA1 lines of two price lists each, ids in letters and numbers
// above the product table's), and one of as many lines of another kind (an extended audit). Times
// auditdump's dump of each file and Tarsino's details pane showing each read (the products tab
// for the first, the extended audit tab for the other), offscreen, each the median of RUNS runs
// taken in turns, with their spread (slowest less fastest, as a share of the median).
// Usage: bench_products [PRODUCTS] [RUNS]
// The last line sums it up: bench_products PRODUCTS products dump RATIO pane RATIO (the products
// read's time as a multiple of the other read's).
#include "MedianFigure.h"
#include "auditshared/CAuditFile.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/TextFile.h"
#include "platform/ui/ScriptedFileDialogs.h"
#include "platform/ui/ScriptedMessageBoxes.h"
#include "tarsino/CDetailsPage.h"
#include "tarsino/CTarsinoApp.h"
#include "tarsino/CTarsinoDoc.h"
#include "tools/CommandLine.h"
#include "tools/auditdump/AuditDump.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using bench::Figure;
using bench::Summary;

const char* const kHead = "DXS*BENCH0001*VA*V0/6*1\r\nST*001*0001\r\nID1*SN000001*TVX RV330S**1*V2.10\r\n"
                          "ID4*2*39*EUR\r\nEA3*1*051130*1200**051101*0800\r\n";
const char* const kTail = "G85*0000\r\nSE*1*0001\r\nDXE*1*1\r\n";
constexpr int kLinesPerProduct = 4;

// A read listing the products: ids in letters, and numbers above the table's 100 products.
std::string ProductsRead(int products) {
    std::string out = kHead;
    for (int n = 0; n < products; ++n) {
        const std::string id = n % 2 == 0 ? platform::FormatC("K%06d", n) : std::to_string(1000 + n);
        out += platform::FormatC("PA1*%s*%d\r\nPA2*%d*%d*%d*%d\r\n", id.c_str(), 50 + n % 200, n % 900,
                                 n % 9000, n % 17, n % 90);
        for (int list = 0; list < 2; ++list)
            out += platform::FormatC("LA1*%d*%s*%d*%d\r\n", list, id.c_str(), 60 + (n + list) % 150, n % 700);
    }
    return out + kTail;
}

// A read of as many lines, an extended audit of packed records.
std::string RecordsRead(int lines) {
    std::string out = kHead;
    out += "MR5*0D1A2B3C*0*3*0D1A2B40\r\n";
    for (int n = 1; n < lines; ++n)
        out += platform::FormatC("%06X%03d%06d%03d%06d%06d\r\n", n & 0xFFFFFF, n % 12, n % 999999, n % 100,
                                 n % 999999, (n * 3) % 999999);
    return out + kTail;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App commandLine{
        "Generates, in a temporary folder (removed at the end), an audit file of one read listing "
        "PRODUCTS products and one of a read of as many lines of an extended audit, then times "
        "auditdump's dump of each and Tarsino's details pane showing each read (products tab, "
        "extended audit tab), offscreen: the median of RUNS runs taken in turns, and the spread. "
        "The last line sums it up: bench_products PRODUCTS products dump RATIO pane RATIO.\n"
        "Exit status: 0 when both files were read whole, 1 otherwise, 2 for a wrong command line.",
        "bench_products"};
    int products = 100000;
    int runs = 5;
    commandLine.add_option("PRODUCTS", products, "products of the generated read")
        ->check(CLI::Range(1, 5000000))
        ->capture_default_str();
    commandLine.add_option("RUNS", runs, "runs of each measure")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    if (const int status = tools::ParseCommandLine(commandLine, argc, argv); status >= 0)
        return status;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    platform::UseCNumericLocale();
    const auto folder =
        std::filesystem::temp_directory_path() / ("bench-products-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string productsPath = (folder / "products.txt").string();
    const std::string recordsPath = (folder / "records.txt").string();
    const int lines = products * kLinesPerProduct;
    platform::WriteFileAtomic(productsPath, ProductsRead(products));
    platform::WriteFileAtomic(recordsPath, RecordsRead(lines));
    std::FILE* sink = std::fopen("/dev/null", "w");

    platform::ui::ScriptedMessageBoxes boxes;
    platform::ui::ScriptedFileDialogs files;
    tarsino::CTarsinoApp app(folder.string(), {&boxes, &files, nullptr});
    tarsino::CTarsinoDoc doc;
    tarsino::CDetailsPage pane(app, doc);
    pane.resize(900, 500);
    pane.InitialUpdate();
    CAuditFile productsFile;
    CAuditFile recordsFile;
    if (productsFile.Open(productsPath) != 1 || recordsFile.Open(recordsPath) != 1) {
        std::fprintf(stderr, "bench_products: the generated files do not read as one read each\n");
        std::filesystem::remove_all(folder);
        return 1;
    }
    const int productLines = productsFile.GetLineCount(0);
    const int recordLines = recordsFile.GetLineCount(0);

    std::vector<double> dumpProducts, dumpRecords, paneProducts, paneRecords;
    int shownProducts = 0;
    for (int run = 0; run < runs; ++run) {
        dumpProducts.push_back(
            Seconds([&] { auditdump::DumpAuditPath(productsPath, "products.txt", sink); }));
        dumpRecords.push_back(Seconds([&] { auditdump::DumpAuditPath(recordsPath, "records.txt", sink); }));
        pane.ClearRead();
        pane.SelectTab(0);
        paneProducts.push_back(Seconds([&] { pane.ShowRead(*productsFile.GetRead(0)); }));
        shownProducts = pane.ProductCount();
        pane.ClearRead();
        pane.SelectTab(5);
        paneRecords.push_back(Seconds([&] { pane.ShowRead(*recordsFile.GetRead(0)); }));
    }
    std::fclose(sink);
    std::filesystem::remove_all(folder);

    const Figure dp = Summary(dumpProducts), dr = Summary(dumpRecords);
    const Figure pp = Summary(paneProducts), pr = Summary(paneRecords);
    std::printf("read of %d products: %d lines; read of an extended audit: %d lines; median of %d runs "
                "(spread: slowest less fastest)\n",
                products, productLines, recordLines, runs);
    std::printf("auditdump, products:        %.3f s (spread %.0f%%)\n", dp.median, dp.spread * 100);
    std::printf("auditdump, extended audit:  %.3f s (spread %.0f%%)  -> products %.2fx\n", dr.median,
                dr.spread * 100, dp.median / dr.median);
    std::printf("details pane, products:     %.3f s (spread %.0f%%), layout of %d rows\n", pp.median,
                pp.spread * 100, shownProducts);
    std::printf("details pane, ext. audit:   %.3f s (spread %.0f%%)  -> products %.2fx\n", pr.median,
                pr.spread * 100, pp.median / pr.median);
    std::printf("bench_products %d products dump %.2f pane %.2f\n", products, dp.median / dr.median,
                pp.median / pr.median);
    return 0;
}
