#include "gui/StructureFileLoader.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "gui/Interface.h"
#include "gui/LayoutBuilder.h"
#include "app/Model.h"
#include "gui/MainWindow.h"
#include "params/ValueParam.h"

namespace gui {

namespace {

/// The page shown last (its id), stored with the settings.
constexpr int kStoredPageId = 527;

/// Parses `in` as one document; a failure is reported and the partial
/// value (null when nothing was read) is what the build starts from.
nlohmann::json parse(std::istream& in) {
    nlohmann::json value;
    try {
        in >> value;
    } catch (const nlohmann::json::parse_error& e) {
        std::cerr << "Error parsing structure file:\n" << e.what() << std::endl;
    } catch (const nlohmann::json::type_error& e) {
        std::cerr << "Type error in structure file\n" << e.what() << std::endl;
    } catch (const nlohmann::json::other_error& e) {
        std::cerr << "Other error in structure file\n" << e.what() << std::endl;
    }
    return value;
}

} // namespace

std::unique_ptr<Interface> loadStructure(QK_Window& window, Model* model, const std::string& builtIn,
                                         const std::string& path, bool pagesOnFirstShow) {
    nlohmann::json document;
    InterfaceOptions options;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        std::ifstream file(path);
        if (!file.is_open())
            file.setstate(std::ios::failbit);
        document = parse(file);
    } else {
        std::istringstream text(builtIn);
        document = parse(text);
        options.pagesOnFirstShow = pagesOnFirstShow;
    }
    auto ui = std::make_unique<Interface>(&window, &window.metrics(), &window.colours(), model);
    LayoutBuilder::build(model, *ui, document, options);
    return ui;
}

bool MainWindow::loadInterface(const std::string& builtIn, const std::string& path) {
    std::unique_ptr<Interface> ui;
    try {
        ui = loadStructure(*this, model, builtIn, path, true);
    } catch (const nlohmann::json::exception& e) {
        // A broken layout file: its half-built interface goes, and the
        // window starts with the built-in layout.
        std::cerr << "The interface layout could not be built: " << e.what() << std::endl;
        ui.reset();
        try {
            ui = loadStructure(*this, model, builtIn, std::string(), true);
        } catch (const nlohmann::json::exception& again) {
            std::cerr << "The built-in interface layout could not be built: " << again.what()
                      << std::endl;
            return false;
        }
    }
    Interface* built = ui.get();
    setRoot(std::move(ui));
    built->applyColours();
    built->applyMetrics();
    // The stored frame (96-dpi units; the window scales it when it opens)
    // is raised to what the interface needs, each side on its own.
    built->takeMinSizeDirty();
    const Dim need = built->getChildrenMinSize();
    if (frameSize.x() != kNoValue && frameSize.x() < need.x())
        frameSize.x() = need.x();
    if (frameSize.y() != kNoValue && frameSize.y() < need.y())
        frameSize.y() = need.y();
    if (model != nullptr) {
        if (Param* stored = model->getParam(kStoredPageId)) {
            auto* value = dynamic_cast<ValueParam<long long>*>(stored);
            if (value != nullptr)
                built->navigation().setInitialPage(static_cast<int>(value->getValue(5)));
        }
    }
    return true;
}

} // namespace gui
