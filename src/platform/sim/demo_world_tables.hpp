#pragma once
// What the demo machine's world is made of: its services, device classes and
// system messages, as constant tables. demo_world.cpp builds world.json from
// them and from the devices, programs and tasks it lists itself.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quillmar::platform::sim::demo {

// The demo user's profile folder.
inline constexpr const char* PROFILE = "C:\\Users\\jordan";

struct Svc {
    const char* name;
    const char* display;
    const char* type;   // own_process, share_process, kernel_driver, ...
    const char* start;  // auto, demand, disabled, boot, system
    bool running;
    const char* path;     // null: none
    const char* account;  // null: none
    const char* group = "";
};

// The Defender platform folder, for paths in the table written "__DEFENDER__".
inline constexpr const char* DEFENDER = "\"C:\\ProgramData\\Microsoft\\Windows Defender\\Platform\\4.18.24090.11-0";

std::span<const Svc> services();

struct DevClass {
    const char* name;
    const char* guid;
};
inline constexpr DevClass CLS_DISPLAY{"Display", "{4d36e968-e325-11ce-bfc1-08002be10318}"};
inline constexpr DevClass CLS_MEDIA{"MEDIA", "{4d36e96c-e325-11ce-bfc1-08002be10318}"};
inline constexpr DevClass CLS_NET{"Net", "{4d36e972-e325-11ce-bfc1-08002be10318}"};
inline constexpr DevClass CLS_USB{"USB", "{36fc9e60-c465-11cf-8056-444553540000}"};
inline constexpr DevClass CLS_HID{"HIDClass", "{745a17a0-74d3-11d0-b6fe-00a0c90f57da}"};
inline constexpr DevClass CLS_KEYBOARD{"Keyboard", "{4d36e96b-e325-11ce-bfc1-08002be10318}"};
inline constexpr DevClass CLS_MOUSE{"Mouse", "{4d36e96f-e325-11ce-bfc1-08002be10318}"};
inline constexpr DevClass CLS_DISK{"DiskDrive", "{4d36e967-e325-11ce-bfc1-08002be10318}"};
inline constexpr DevClass CLS_SCSI{"SCSIAdapter", "{4d36e97b-e325-11ce-bfc1-08002be10318}"};
inline constexpr DevClass CLS_SYSTEM{"System", "{4d36e97d-e325-11ce-bfc1-08002be10318}"};
inline constexpr DevClass CLS_PROCESSOR{"Processor", "{50127dc3-0f36-415e-a6cc-4cb3be910b65}"};
inline constexpr DevClass CLS_MONITOR{"Monitor", "{4d36e96e-e325-11ce-bfc1-08002be10318}"};
inline constexpr DevClass CLS_BLUETOOTH{"Bluetooth", "{e0cbf06c-cd8b-4647-bb8a-263b43f0f974}"};
inline constexpr DevClass CLS_VOLUME{"Volume", "{71a27cdd-812a-11d0-bec7-08002be2092f}"};
inline constexpr DevClass CLS_SWDEVICE{"SoftwareDevice", "{62f9c741-b25a-46ce-b54c-9bccce08b6f2}"};
inline constexpr DevClass CLS_ENDPOINT{"AudioEndpoint", "{c166523c-fe0c-4a94-a586-f1a80cfbbf3e}"};
inline constexpr DevClass CLS_CAMERA{"Camera", "{ca3e7ab9-b4c3-4ae6-8251-579ef933890f}"};
inline constexpr DevClass CLS_BIOMETRIC{"Biometric", "{53d29ef7-377c-4d14-864b-eb3a85769359}"};
inline constexpr DevClass CLS_SECURITY{"SecurityDevices", "{d94ee5d8-d189-4994-83d2-f68d7d41b0e6}"};
inline constexpr DevClass CLS_FIRMWARE{"Firmware", "{f2e7dd72-6468-4e36-b6f1-6488f42c1b52}"};
inline constexpr DevClass CLS_COMPUTER{"Computer", "{4d36e966-e325-11ce-bfc1-08002be10318}"};
inline constexpr DevClass CLS_SWCOMPONENT{"SoftwareComponent", "{5c4c3332-344d-483c-8739-259e934c9cc8}"};
inline constexpr DevClass CLS_BATTERY{"Battery", "{72631e54-78a4-11d0-bcf7-00aa00b7b32a}"};
inline constexpr DevClass CLS_PRINTQUEUE{"PrintQueue", "{1ed2bbf9-11f0-4084-b21f-ad83a8e6dcdc}"};
inline constexpr DevClass CLS_WPD{"WPD", "{eec5ad98-8080-425f-922a-dabf3de3f69a}"};

struct Dev {
    const DevClass* cls;  // null: no class recorded (a device without a driver)
    std::string id;
    std::string desc;
    std::string friendly;  // empty: none
    std::string mfg;
    std::string service;
    std::string provider;
    std::string version;
    std::string date;  // M-D-YYYY as the driver store writes it
    std::uint32_t problem = 0;
    bool present = true;
};

// The PC's devices, in the order the device manager lists them.
std::vector<Dev> devices();

struct App {
    int root;  // 0 HKLM 64-bit, 1 HKLM 32-bit, 2 HKCU
    std::string key;
    std::string name;
    std::string version;
    std::string publisher;
    std::string date;
    std::string location;
    std::string uninstall;
    std::uint32_t size_kb = 0;
};

// The installed programs, in the order of their uninstall keys.
std::vector<App> installed_programs();

// The system's messages by their code (decimal or 0x hex), without the line end.
std::span<const std::pair<const char*, const char*>> messages();

}  // namespace quillmar::platform::sim::demo
