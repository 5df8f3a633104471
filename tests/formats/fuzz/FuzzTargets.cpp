#include "tests/formats/fuzz/FuzzTargets.h"

#include <boost/property_tree/xml_parser.hpp>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "formats/json/CJsonObject.h"
#include "formats/json/JsonCore.h"
#include "formats/xml/XMLParse.h"
#include "formats/xml/XMLTextShape.h"
#include "formats/zip/ZipReaderApi.h"
#include "platform/base/Machine.h"
#include "tests/formats/fuzz/XmlReaderView.h"

namespace fuzztargets {

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

std::string TakeText(char* text) {
    Require(text != nullptr);
    std::string result(text);
    JsonFreeText(text);
    return result;
}

// The paths below `root` that are not `inside` or below it, without
// following links, sorted.
std::vector<std::string> PathsOutside(const std::string& root, const std::string& inside) {
    std::vector<std::string> paths;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string path = it->path().string();
        if (path == inside || path.rfind(inside + "/", 0) == 0) continue;
        paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Extracts the first entries of the open archive to files by their own
// names, below a fresh base folder of a machine of this process: whatever
// the names, nothing is made or changed outside the base folder, and no link
// anywhere.
void ExtractToFiles(HZIP zip, int count) {
    static platform::ScopedMachine machine;
    const std::string drive = machine.Host(L"C:\\");
    const std::string base = machine.Host(L"C:\\fuzz");
    static const std::vector<std::string> before = PathsOutside(drive, base);
    std::error_code error;
    std::filesystem::remove_all(base, error);
    Require(std::filesystem::create_directory(base, error));
    Require(ZipSetBaseDir(zip, L"C:\\fuzz") == ZR_OK);
    for (int index = 0; index < count && index < 16; ++index) {
        ZipEntryInfo info{};
        if (ZipGetItem(zip, index, &info) != ZR_OK) break;
        ZipUnzipToFile(zip, index, info.name);
    }
    Require(PathsOutside(drive, base) == before);
    for (std::filesystem::recursive_directory_iterator it(base, error), end; !error && it != end; it.increment(error))
        Require(!it->is_symlink());
}

}  // namespace

bool XmlLoad(const std::uint8_t* data, std::size_t size) {
    if (size > XML_MAX_DOCUMENT_BYTES) return false;
    // Exactly `size` bytes with nothing after them, so a read past the end
    // shows up under the address sanitizer.
    // A length of 0 reads to the terminator: the empty text gets its NUL.
    std::unique_ptr<char[]> text(new char[size == 0 ? 1 : size]());
    std::copy(data, data + size, text.get());
    // The load's measure and the reader split the text into the same nodes.
    // The reader recurses once per open element, so it runs here only where
    // the measure keeps it shallow: a measure that missed levels shows as a
    // difference (or as the reader's crash).
    std::string_view bytes(text.get(), size);
    XMLTextShape shape = MeasureXMLText(bytes);
    if (shape.deepestOpen <= XML_MAX_DEPTH) Require(CompareMeasureWithParser(bytes).empty());
    XMLParse document;
    if (document.LoadFromString(text.get(), static_cast<std::int32_t>(size)) == 0) {
        Require(document.GetTree()->empty());  // a failed load keeps the (empty) tree
        return false;
    }
    // Whatever the text, a loaded tree keeps within both limits; an empty
    // element may close itself one level below the deepest open one.
    XmlTreeView tree = ViewOfTree(*document.GetTree());
    Require(tree.nodes <= XML_MAX_NODES && tree.nodes == shape.Nodes() - shape.texts);
    Require(tree.deepestFilled <= XML_MAX_DEPTH && tree.deepestElement <= XML_MAX_DEPTH + 1);
    // Paths from the document's own names: each top-level element and each
    // of its attributes and children.
    std::vector<std::string> paths;
    for (const auto& top : *document.GetTree()) {
        paths.push_back(top.first + ".size");
        for (const auto& child : top.second) {
            if (child.first == "<xmlattr>") {
                for (const auto& attribute : child.second) paths.push_back(top.first + "." + attribute.first);
            } else {
                paths.push_back(top.first + "." + child.first);
                paths.push_back(top.first + "." + child.first + ".value");
            }
        }
        if (paths.size() > 64) break;
    }
    std::unique_ptr<IXMLParse> copy(document.Clone());
    Require(copy != nullptr);
    for (const std::string& path : paths) {
        std::int32_t signedValue = 0;
        std::uint32_t narrow = 0;
        std::uint64_t wide = 0;
        float single = 0;
        std::string text;
        document.ReadXML(path, &signedValue);
        document.ReadXML(path, &narrow);
        document.ReadXML(path, &wide);
        document.ReadXML(path, &single);
        document.ReadXML(path, &text);
        std::vector<std::int32_t> ints;
        std::vector<std::string> texts;
        document.ReadXMLList(path, &ints);
        document.ReadXMLList(path, &texts);
        XMLTable table;
        document.ReadXMLTable(path, {{0, "key"}, {1, "value"}}, &table, "");
        copy->WriteXML(path, std::string("x"));
        copy->SetXMLAttr(path, std::int32_t{1});
        copy->WriteXMLList(path, &texts);
        copy->WriteXMLTable(path, {{0, "key"}, {1, "value"}}, &table);
        copy->RemoveXMLAttr(path);
    }
    for (const std::string& path : paths) copy->RemoveXMLNode(path);
    // Whatever the tree holds, the writer must be able to format it.
    std::ostringstream out;
    try {
        boost::property_tree::write_xml(out, *document.GetTree());
    } catch (const std::exception&) {
        // Names the writer cannot express (such as an empty tag) are refused by it.
    }
    return true;
}

bool JsonParse(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    JsonNode* root = ::JsonParse(text.c_str());
    if (root == nullptr) {
        const char* error = JsonGetErrorPtr();
        Require(error != nullptr && error >= text.c_str() && error <= text.c_str() + text.size());
        return false;
    }
    std::string compact = TakeText(JsonPrintUnformatted(root));
    std::string formatted = TakeText(JsonPrint(root));
    // The printers always produce text that parses again.
    for (const std::string& printed : {compact, formatted}) {
        JsonNode* again = ::JsonParse(printed.c_str());
        Require(again != nullptr);
        JsonDelete(again);
    }
    JsonDelete(root);

    CJsonObject object(text);
    Require(object.ToString() == compact);
    if (object.IsArray()) {
        for (int i = 0; i < object.GetArraySize() && i < 16; ++i) {
            std::int64_t number = 0;
            object.Get(i, number);
            object(i);
            object[i].ToString();
        }
        object.Add(std::string("added"));
        object.Replace(0, std::int32_t{1});
        object.Delete(0);
    } else {
        for (const char* key : {"result", "res", "token_id", "data", "a"}) {
            std::string value;
            object.Get(key, value);
            object(key);
            object[key]["res"].ToString();
            object.Replace(key, true, true);
            object.Delete(key);
        }
    }
    CJsonObject copy(object);
    copy.ToFormattedString();
    return true;
}

bool ZipRead(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 1 << 20) return false;
    // Exactly `size` bytes, so a read past the end shows under the address sanitizer.
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
    std::copy(data, data + size, bytes.get());
    bool opened = false;
    for (const char* password : {static_cast<const char*>(nullptr), "password"}) {
        HZIP zip = ZipOpenMemory(bytes.get(), static_cast<DWORD>(size), password);
        if (zip == nullptr) continue;
        opened = true;
        ZipEntryInfo info{};
        Require(ZipGetItem(zip, -1, &info) == ZR_OK && info.index >= 0);
        int count = info.index < 64 ? info.index : 64;
        std::vector<std::uint8_t> out(4096);
        for (int index = 0; index < count; ++index) {
            if (ZipGetItem(zip, index, &info) != ZR_OK) break;
            Require(info.name[MAX_PATH - 1] == L'\0');
            int found = -1;
            ZipEntryInfo same{};
            ZipFindItem(zip, info.name, true, &found, &same);
            // At most 1 MiB of output per entry: a small archive may claim far more.
            // An entry never yields more than its listed size, and one read
            // to its end yields exactly that, whatever is looked up between
            // its steps.
            ZRESULT result = ZR_MORE;
            std::uint64_t total = 0;
            for (int calls = 0; result == ZR_MORE && calls < 256; ++calls) {
                DWORD produced = 0;
                result = ZipUnzipToMemory(zip, index, out.data(), static_cast<DWORD>(out.size()), &produced);
                Require(produced <= out.size());
                total += produced;
                Require(total <= info.uncompressedSize64);
                ZipEntryInfo other{};
                ZipGetItem(zip, (index + calls + 1) % count, &other);
                ZipFindItem(zip, info.name, calls % 2 == 0, &found, &other);
            }
            Require(result != ZR_OK || total == info.uncompressedSize64);
        }
        if (password == nullptr) ExtractToFiles(zip, count);
        Require(ZipCloseReader(zip) == ZR_OK);
    }
    return opened;
}

}  // namespace fuzztargets
