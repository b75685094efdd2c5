// Build step: packs the front-end's built files into the program. Identical
// contents are stored once, every file as one brotli stream; script files are
// hashed for the page policy; the table is written as C++ beside one blob that
// the assembler includes as it is.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    if (!in && !in.eof()) throw std::runtime_error("cannot read " + path.string());
    return out.str();
}

std::string compress(const std::string& data) {
    size_t size = BrotliEncoderMaxCompressedSize(data.size());
    if (size == 0) size = data.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

std::string csp_hash(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    unsigned char b64[64];
    int n = EVP_EncodeBlock(b64, digest, sizeof digest);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

std::string cpp_quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

// Script files a page names with <script src>, in document order.
std::vector<std::string> script_sources(const std::string& page) {
    std::vector<std::string> out;
    static const std::regex tag(R"(<script\b[^>]*\bsrc\s*=\s*["']([^"']+)["'])", std::regex::icase);
    for (auto it = std::sregex_iterator(page.begin(), page.end(), tag); it != std::sregex_iterator(); ++it) {
        std::string src = (*it)[1];
        if (src.starts_with("./")) src = src.substr(1);
        if (!src.starts_with("/")) src = "/" + src;
        out.push_back(src);
    }
    return out;
}

// The contents of a page's inline script elements.
std::vector<std::string> inline_scripts(const std::string& page) {
    std::vector<std::string> out;
    static const std::regex tag(R"(<script\b([^>]*)>([\s\S]*?)</script>)", std::regex::icase);
    static const std::regex has_src(R"(\bsrc\s*=)", std::regex::icase);
    for (auto it = std::sregex_iterator(page.begin(), page.end(), tag); it != std::sregex_iterator(); ++it) {
        if (std::regex_search((*it)[1].str(), has_src)) continue;
        out.push_back((*it)[2]);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: asset_pack <built front-end folder> <output folder>\n";
        return 2;
    }
    try {
        const fs::path dist = argv[1];
        const fs::path out_dir = argv[2];
        std::map<std::string, std::string> files;  // key -> bytes
        for (const auto& entry : fs::recursive_directory_iterator(dist)) {
            if (!entry.is_regular_file()) continue;
            std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
            files[key] = read_file(entry.path());
        }
        for (const char* required : {"/index.html", "/indexAlert.html"})
            if (!files.contains(required)) throw std::runtime_error(std::string("missing entry page ") + required);

        // Script hashes: scripts of the main page, then of the alerts page, then the rest.
        std::vector<std::string> script_order;
        for (const char* page : {"/index.html", "/indexAlert.html"})
            for (const auto& src : script_sources(files[page]))
                if (files.contains(src) && std::find(script_order.begin(), script_order.end(), src) == script_order.end())
                    script_order.push_back(src);
        for (const auto& [key, bytes] : files)
            if ((key.ends_with(".js") || key.ends_with(".mjs")) &&
                std::find(script_order.begin(), script_order.end(), key) == script_order.end())
                script_order.push_back(key);

        // One stream per distinct content.
        std::string blob;
        std::map<std::string, std::pair<size_t, size_t>> by_content;  // bytes -> (offset, size)
        std::map<std::string, std::pair<size_t, size_t>> placed;       // key -> (offset, size)
        for (const auto& [key, bytes] : files) {
            auto it = by_content.find(bytes);
            if (it == by_content.end()) {
                std::string stream = compress(bytes);
                it = by_content.emplace(bytes, std::pair{blob.size(), stream.size()}).first;
                blob += stream;
                while (blob.size() % 16 != 0) blob += '\0';
            }
            placed[key] = it->second;
        }
        if (blob.size() > 0xFFFFFFFFu) throw std::runtime_error("front-end too large");

        fs::create_directories(out_dir);
        const fs::path blob_path = out_dir / "assets.blob";
        {
            std::ofstream out(blob_path, std::ios::binary | std::ios::trunc);
            out.write(blob.data(), static_cast<std::streamsize>(blob.size()));
            if (!out) throw std::runtime_error("cannot write the blob");
        }
        std::ostringstream cpp;
        cpp << "// Generated by the asset packer; do not edit.\n"
            << "#include \"framework/assets.hpp\"\n\n"
            << "asm(\".section .rodata\\n.balign 16\\n.globl qm_assets_blob\\n.hidden qm_assets_blob\\n"
               "qm_assets_blob:\\n.incbin \\\""
            << absolute(blob_path).generic_string() << "\\\"\\n.byte 0\\n.previous\\n\");\n"
            << "extern \"C\" const unsigned char qm_assets_blob[];\n\n"
            << "namespace quillmar::framework {\nnamespace {\nusing namespace std::string_view_literals;\n";
        size_t page_index = 0;
        std::map<std::string, std::string> page_lists;
        for (const char* page : {"/index.html", "/indexAlert.html"}) {
            std::string name = "page_hashes_" + std::to_string(page_index++);
            auto scripts = inline_scripts(files[page]);
            if (scripts.empty()) {
                page_lists[page] = "{}";
                continue;
            }
            cpp << "constexpr std::string_view " << name << "[] = {";
            for (const auto& s : scripts) cpp << cpp_quote(csp_hash(s)) << "sv, ";
            cpp << "};\n";
            page_lists[page] = name;
        }
        cpp << "constexpr std::string_view script_hashes[] = {\n";
        for (const auto& key : script_order) cpp << "    " << cpp_quote(csp_hash(files[key])) << "sv,  // " << key << "\n";
        if (script_order.empty()) cpp << "    \"\"sv,\n";
        cpp << "};\n";
        cpp << "constexpr AssetEntry entries[] = {\n";
        for (const auto& [key, where] : placed) {
            cpp << "    {" << cpp_quote(key) << "sv, " << where.first << "u, " << where.second << "u, ";
            cpp << (page_lists.contains(key) ? page_lists[key] : std::string("{}")) << "},\n";
        }
        cpp << "};\n}  // namespace\n\n"
            << "const AssetTable& embedded_assets() {\n"
            << "    static const AssetTable table(entries, {qm_assets_blob, " << blob.size() << "u}, "
            << "std::span<const std::string_view>(script_hashes, " << script_order.size() << "u));\n"
            << "    return table;\n}\n\n}  // namespace quillmar::framework\n";
        const fs::path cpp_path = out_dir / "assets.generated.cpp";
        std::string text = cpp.str();
        if (!fs::exists(cpp_path) || read_file(cpp_path) != text) {
            std::ofstream out(cpp_path, std::ios::binary | std::ios::trunc);
            out << text;
        }
        std::cout << "packed " << files.size() << " files (" << by_content.size() << " distinct) into "
                  << blob.size() << " bytes\n";
    } catch (const std::exception& e) {
        std::cerr << "asset_pack: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
