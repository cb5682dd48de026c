// Writes the seeds that the program's own writers make (settings record, routine file, protocol
// conversations) into <corpus>/<target>/. The file seeds (session, PNG, volume_info.txt,
// dataset.json, DICOM) come from the command line program: see fuzz/make_file_seeds.
//   quorvel_fuzz_seeds CORPUS_FOLDER

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "routine/routine_file.h"
#include "server/app_settings.h"
#include "server/wire_packet.h"

namespace {

namespace fs = std::filesystem;
using namespace server;

// Parent folders are created first; binary mode keeps the bytes exact, and an existing file of the
// same name is replaced.
void Save(const fs::path& folder, const std::string& name, const std::string& bytes) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

// Every seed packet passes 1 as BuildPacket's third argument; the byte vector becomes a string so
// packets can be joined with +.
std::string Packet(uint8_t cat, uint8_t replyCode, const std::string& payload) {
    const auto bytes = BuildPacket(cat, replyCode, 1, payload);
    return {bytes.begin(), bytes.end()};
}

// Low byte first: 65536 becomes the bytes 00 00 01 00, since only the third shift leaves a 1 in
// the low byte.
std::string Le32(uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += char(value >> (8 * i));
    return out;
}

// One record is all defaults and one has every shown field filled in, so the decoder sees both
// empty and populated strings. The password holds bytes above 0x7F and a '|'.
void SettingsSeeds(const fs::path& folder) {
    AppSettings defaults;
    const auto plain = EncodeSettings(defaults);
    Save(folder, "defaults", {plain.begin(), plain.end()});
    AppSettings full;
    full.legacyFolder = "/home/lab/scans";
    for (int i = 0; i < DefaultFolderCount; ++i) full.defaultFolders[size_t(i)] = "/data/folder" + std::to_string(i);
    full.saveId = full.savePassword = true;
    full.savedId = "radiologist";
    full.savedPassword = "p\xC3\xA4ssword|1";
    full.overlapIntervalIndex = 4;
    const auto record = EncodeSettings(full);
    Save(folder, "remembered_login", {record.begin(), record.end()});
}

// Six image steps and three mesh steps in one routine, and an empty routine. Both are written with
// "/models", the same folder the RoutineFile target passes to ReadRoutine.
void RoutineSeeds(const fs::path& folder) {
    routine::AutoRoutine r;
    r.groups = {{"Liver", 0}, {"Tumour core", 3}};
    r.convertToMesh = true;
    r.imageSteps = {
        {"Threshold", 1, tools::ThresholdParams{0, 1, 100.0f, 300.0f}},
        {"Island", 1, tools::IslandParams{2, 50}},
        {"AI", 2, routine::AiStepParams{0, "/models/liver.onnx", {1, 2, 0}, true}},
        {"Closing", 1, tools::ModifyParams{2, 1, false, -1, -1, 0}},
        {"Solidify", 2, tools::ModifyParams{6, 0, true, 10, 12, 5}},
        {"Smoothing", 1, tools::ModifyParams{3, 2, false, -1, -1, 0}},
    };
    r.meshSteps = {{"Simplify", 1, 50.0f, 0}, {"Smooth", 2, 20.0f, 0}, {"FillHoles", 1, 100.0f, 1}};
    std::ostringstream full;
    routine::WriteRoutine(full, r, "/models");
    Save(folder, "all_steps.asd", full.str());
    std::ostringstream empty;
    routine::WriteRoutine(empty, routine::AutoRoutine{}, "/models");
    Save(folder, "empty.asd", empty.str());
}

// What a server answers to the client's login, list, download, rename, erase and upload.
void ClientSeeds(const fs::path& folder) {
    // The payload is two little-endian numbers, then a byte 4 equal to the length of the "fuzz"
    // that follows.
    const std::string login = Packet(category::Account, code::LoginSuccess, Le32(7) + Le32(65536) + char(4) + "fuzz");
    const std::string list = Packet(category::File, code::ListSuccess, "scan.kiv|notes.txt|");
    // The start packet announces 11 bytes, and the two data packets carry 5 + 6 = 11, so the
    // announced and received sizes agree.
    const std::string download = Packet(category::File, code::DownloadStart, "scan.kiv|11") +
                                 Packet(category::File, code::DownloadData, "hello") +
                                 Packet(category::File, code::DownloadData, " world") +
                                 Packet(category::File, code::DownloadEnd, "Download complete");
    const std::string rename = Packet(category::File, code::RenameSuccess, "Renamed scan.kiv to old.kiv");
    const std::string erase = Packet(category::File, code::EraseSuccess, "Erased old.kiv");
    const std::string upload = Packet(category::File, code::UploadAccepted, "Upload accepted") +
                               Packet(category::File, code::UploadSuccess, "Uploaded upload.kiv (23 bytes)");
    // Replies are joined in the order ClientReplies calls its operations: login, list, download,
    // rename, erase, upload.
    Save(folder, "whole_session", login + list + download + rename + erase + upload);
    Save(folder, "refusals", Packet(category::Account, code::LoginFailure, "Wrong ID or password") +
                                 Packet(category::File, code::FileFailure, "Log in first") +
                                 Packet(category::File, code::FileFailure, "File not found: scan.kiv"));
    // The start packet announces a size of 0, yet one data byte still follows before the end.
    Save(folder, "unknown_size_download", login + list + Packet(category::File, code::DownloadStart, "scan.kiv|0") +
                                              Packet(category::File, code::DownloadData, "x") +
                                              Packet(category::File, code::DownloadEnd, "Download complete"));
}

// What clients send: the first byte chooses whether a good login comes first (odd) or not.
void ServerSeeds(const fs::path& folder) {
    // All of these requests share the File category and differ only in code and payload.
    const auto file = [](uint8_t requestCode, const std::string& payload) {
        return Packet(category::File, requestCode, payload);
    };
    // The Start phase carries "name|size", the two chunks add up to the announced 11 bytes, and
    // Complete carries nothing after the phase byte.
    const std::string upload = file(code::Upload, std::string(1, char(phase::Start)) + "scan.kiv|11") +
                               file(code::Upload, std::string(1, char(phase::Chunk)) + "hello") +
                               file(code::Upload, std::string(1, char(phase::Chunk)) + " world") +
                               file(code::Upload, std::string(1, char(phase::Complete)));
    // The first byte 0x01 is odd, so ServerRequests sends a good login first and strips this byte
    // before feeding the rest.
    Save(folder, "logged_in_session", "\x01" + file(code::List, ".") + upload + file(code::Download, "scan.kiv") +
                                          file(code::Rename, "scan.kiv|old.kiv") + file(code::List, ".") +
                                          file(code::Erase, "old.kiv"));
    // A zero first byte is even, so no login is added; the explicit login then uses a wrong
    // password before a list request.
    Save(folder, "bad_login_then_requests", std::string(1, '\0') +
                                                Packet(category::Account, code::Login, "fuzz|wrong") +
                                                file(code::List, "."));
    // The upload announces 100 bytes, delivers only 4, and a list request arrives before any
    // Complete.
    Save(folder, "abandoned_upload", "\x01" + file(code::Upload, std::string(1, char(phase::Start)) + "a.kiv|100") +
                                         file(code::Upload, std::string(1, char(phase::Chunk)) + "part") +
                                         file(code::List, "."));
}

}  // namespace

// Exactly one argument is accepted; otherwise it prints usage and returns 2. Each generator gets
// its own subfolder of the corpus folder.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvel_fuzz_seeds CORPUS_FOLDER\n");
        return 2;
    }
    const fs::path corpus = argv[1];
    SettingsSeeds(corpus / "settings_file");
    RoutineSeeds(corpus / "routine_file");
    ClientSeeds(corpus / "client_replies");
    ServerSeeds(corpus / "server_requests");
    return 0;
}
