// Ombrix.exe read back from the built file: subsystem, version resource, icon group, manifest;
// and started without a WebView2 runtime.
//   executable_tests <path to Ombrix.exe>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Path of the executable under test, set by main before any test runs.
std::wstring g_exe;

std::wstring windows_path(const char* arg) {
  std::string path(arg);
  // The Z: drive is where Wine shows the Unix root, so the prefix lets Windows calls open the
  // file.
  if (path.starts_with("/")) path = "Z:" + path;  // a Unix path handed over by the test runner under Wine
  return std::filesystem::path(path).wstring();
}

struct Module {
  // Loaded as a data file and image resource only, so resources can be read without running the
  // program. The handle stays null on failure, which each test asserts.
  HMODULE handle = LoadLibraryExW(g_exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ~Module() {
    if (handle) FreeLibrary(handle);
  }
  std::string resource(LPCWSTR name, LPCWSTR type) const {
    const HRSRC found = FindResourceW(handle, name, type);
    // An empty string means the resource was not found.
    if (!found) return {};
    const auto* data = static_cast<const char*>(LockResource(LoadResource(handle, found)));
    return std::string(data, SizeofResource(handle, found));
  }
};

std::wstring version_text(const std::vector<BYTE>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT size = 0;
  const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  // Returns empty on a failed query or a zero size; otherwise the value is a NUL-terminated wide
  // string.
  if (!VerQueryValueW(info.data(), query.c_str(), &value, &size) || size == 0) return {};
  return std::wstring(static_cast<const wchar_t*>(value));
}

}  // namespace

TEST(Executable, IsAGuiProgram) {
  std::ifstream in(std::filesystem::path(g_exe), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), sizeof(IMAGE_DOS_HEADER));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
  ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
  // e_lfanew is the file offset of the NT headers. They are read as the 64-bit layout, which the
  // machine check then confirms.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
  ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);  // no console window
}

TEST(Executable, VersionResourceCarriesTheIdentity) {
  const DWORD size = GetFileVersionInfoSizeW(g_exe.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(g_exe.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));  // 1.0
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);               // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(version_text(info, L"ProductName"), L"Ombrix");
  EXPECT_EQ(version_text(info, L"FileDescription"), L"Ombrix");
  EXPECT_EQ(version_text(info, L"FileVersion"), L"1.0.0");
  EXPECT_EQ(version_text(info, L"ProductVersion"), L"1.0.0");
}

TEST(Executable, IconGroup32512HoldsSixSizes) {
  const Module exe;
  ASSERT_TRUE(exe.handle);
#pragma pack(push, 2)
  // Packed to 2 so the structs match the stored group layout: an entry is 14 bytes and the header
  // 6, where default alignment would pad the entry to 16.
  struct GroupEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bits;
    DWORD bytes;
    WORD id;
  };
  struct GroupHeader {
    WORD reserved, type, count;
  };
#pragma pack(pop)
  const std::string group = exe.resource(MAKEINTRESOURCEW(32512), RT_GROUP_ICON);
  ASSERT_GE(group.size(), sizeof(GroupHeader));
  const auto* header = reinterpret_cast<const GroupHeader*>(group.data());
  EXPECT_EQ(header->type, 1);
  ASSERT_EQ(header->count, 6);
  // Six entries take 6 + 6 × 14 = 90 bytes.
  ASSERT_EQ(group.size(), sizeof(GroupHeader) + 6 * sizeof(GroupEntry));
  const auto* entries = reinterpret_cast<const GroupEntry*>(group.data() + sizeof(GroupHeader));
  std::vector<int> widths;
  for (int i = 0; i < 6; ++i) {
    // A width byte of 0 stands for 256.
    widths.push_back(entries[i].width == 0 ? 256 : entries[i].width);
    // Each entry's byte count must equal the size of the icon image it names by id.
    EXPECT_EQ(exe.resource(MAKEINTRESOURCEW(entries[i].id), RT_ICON).size(), entries[i].bytes) << "image " << i;
  }
  EXPECT_EQ(widths, (std::vector<int>{16, 24, 32, 48, 64, 256}));
  // The window takes it at the system's icon size.
  const HICON icon = static_cast<HICON>(LoadImageW(exe.handle, MAKEINTRESOURCEW(32512), IMAGE_ICON, 32, 32, 0));
  EXPECT_TRUE(icon);
  if (icon) DestroyIcon(icon);
}

TEST(Executable, ManifestAsksForCommonControls6AndPerMonitorDpi) {
  const Module exe;
  ASSERT_TRUE(exe.handle);
  const std::string manifest = exe.resource(MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_FALSE(manifest.empty());
  const auto controls = manifest.find("name=\"Microsoft.Windows.Common-Controls\"");
  ASSERT_NE(controls, std::string::npos);
  // Searches back from the name attribute to the start of its element and forward to its '/>'.
  // This way the version tested belongs to that same assemblyIdentity.
  const auto element = manifest.rfind("<assemblyIdentity", controls);
  const std::string identity = manifest.substr(element, manifest.find("/>", controls) - element);
  EXPECT_NE(identity.find("version=\"6.0.0.0\""), std::string::npos) << identity;
  EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
}

struct Launch {
  DWORD status = 0;
  std::string output;  // standard output and standard error
};

// Starts Ombrix.exe with `arguments` and waits for it to end.
Launch run_exe(const std::wstring& arguments) {
  Launch run;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return {9999, "CreatePipe failed"};
  // Only the write end goes to the child; the read end stays with the test.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = write_end;
  startup.hStdOutput = write_end;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  // Quoting the path keeps any spaces in it from splitting the command line.
  std::wstring command = L"\"" + g_exe + L"\" " + arguments;
  const BOOL started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  // The parent's copy of the write end must close here, or ReadFile would never see the end of the
  // output once the child exits.
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    return {9999, "CreateProcessW failed"};
  }
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) run.output.append(buffer, got);
  CloseHandle(read_end);
  // Waits up to 60 seconds and ends the child with 9998 on timeout. The status then tells a hang
  // apart from a real exit, as 9999 does for a failed start.
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 9998);
  GetExitCodeProcess(process.hProcess, &run.status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return run;
}

// Without a WebView2 runtime the host says why on standard error and ends with status 101.
// The runtime is taken from an empty folder, so this holds on any machine.
TEST(Executable, WithoutWebView2RuntimeFailsWithStatus101) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::filesystem::path empty = std::filesystem::path(temp) / L"ombrix-no-webview2";
  std::filesystem::create_directories(empty);
  // The variable is set in this process and inherited by the child, since CreateProcessW gets no
  // environment block of its own. It is cleared right after so later launches use the usual
  // runtime lookup.
  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", empty.wstring().c_str());
  const Launch run = run_exe(L"");
  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);

  EXPECT_EQ(run.status, 101u) << run.output;
  // rfind from position 0 returning 0 means the output starts with the prefix.
  EXPECT_EQ(run.output.rfind("error while running Ombrix: ", 0), 0u) << run.output;
  EXPECT_NE(run.output.find("WebView2 runtime is not installed"), std::string::npos) << run.output;
}

TEST(Executable, CommandLine) {
  const Launch version = run_exe(L"--version");
  EXPECT_EQ(version.status, 0u);
  std::string line = version.output;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  EXPECT_EQ(line, "Ombrix 1.0.0");
  // Test-only switches are not accepted by the program users get.
  for (const wchar_t* refused : {L"--automation", L"--bogus"}) {
    const Launch run = run_exe(refused);
    // Refused switches end with status 2 and a message.
    EXPECT_EQ(run.status, 2u) << run.output;
    EXPECT_FALSE(run.output.empty());
  }
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already taken its own flags out of argv, so only the executable's path may
  // remain.
  if (argc != 2) {
    std::fprintf(stderr, "usage: executable_tests <path to Ombrix.exe>\n");
    return 2;
  }
  g_exe = windows_path(argv[1]);
  return RUN_ALL_TESTS();
}
