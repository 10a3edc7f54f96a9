#include "DialogTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "auditshared/MessageTable.h"
#include "platform/core/CheckedFormat.h"
#include "platform/ui/Screenshot.h"

namespace dialogtest {

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "test_morvello_dialogs";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        platform::UseCNumericLocale();
        return a;
    }();
    (void)app;
}

Texts::Texts(int language) {
    // The program finds its language files in the "data" folder of its base folder.
    const std::filesystem::path data = std::filesystem::path(m_base.path().toStdString()) / "data";
    std::filesystem::create_directories(data);
    for (const auto& entry : std::filesystem::directory_iterator(std::string(SUITE_DATA_DIR) + "/morvello"))
        if (entry.is_regular_file()) // the demo audit folder is not a language file
            std::filesystem::copy_file(entry.path(), data / entry.path().filename());
    m_table = std::make_unique<MessageTable>(m_base.path().toStdString(), kMorvelloLanguageIndex,
                                             kMorvelloMessageCount);
    EXPECT_TRUE(m_table->LoadMessages(language));
}

Texts::~Texts() = default;

QString Texts::operator()(int n) const {
    return platform::ui::FromCp1252(m_table->GetMessage(n));
}

platform::ui::TextLookup Texts::Lookup() const {
    return [this](int n) { return (*this)(n); };
}

Scratch::Scratch() {
    EXPECT_TRUE(m_dir.isValid());
}

std::string Scratch::File(const std::string& name) const {
    return m_dir.path().toStdString() + "/" + name;
}

std::string Fixture(const std::string& name) {
    return std::string(SUITE_FIXTURES_DIR) + "/morvello_dialogs/" + name;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

namespace {

std::string Describe(QWidget* w) {
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        text = b->text();
    else if (auto* l = qobject_cast<QLabel*>(w))
        text = l->text();
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        text = g->title();
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), text)
        .toStdString();
}

} // namespace

std::vector<std::string> LayoutProblems(QWidget* dialog) {
    std::vector<std::string> problems;
    const QList<QWidget*> children = dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    std::vector<QWidget*> controls;
    for (QWidget* w : children) {
        if (w->isWindow() || w->isHidden())
            continue;
        const QFontMetrics fm(w->font());
        int needed = 0;
        if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
            needed = w->sizeHint().width();
        else if (auto* b = qobject_cast<QPushButton*>(w))
            needed = fm.horizontalAdvance(b->text()) + 8;
        else if (auto* l = qobject_cast<QLabel*>(w))
            needed = fm.horizontalAdvance(l->text());
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            needed = fm.horizontalAdvance(g->title()) + 16;
        if (needed > w->width())
            problems.push_back("clipped: " + Describe(w) + " needs " + std::to_string(needed) + " px, has " +
                               std::to_string(w->width()));
        if (!qobject_cast<QGroupBox*>(w))
            controls.push_back(w);
    }
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j)
            if (controls[i]->geometry().intersects(controls[j]->geometry()))
                problems.push_back("overlap: " + Describe(controls[i]) + " and " + Describe(controls[j]));
    return problems;
}

void Screenshot(QWidget* dialog, const QString& name) {
    const QString path =
        platform::ui::SaveScreenshot(dialog, platform::ui::ScreenshotFolder(SUITE_BIN_DIR), name);
    EXPECT_FALSE(path.isEmpty()) << name.toStdString();
}

} // namespace dialogtest
