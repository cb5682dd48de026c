// The real file server under load: 50 clients run 100 mixed operations each (upload, download,
// list, rename, erase; 0 bytes to 1 MiB) while 4 more clients each move a 256 MiB file. Every
// byte must arrive intact, the server's memory stays bounded and no descriptor is leaked.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "common/state_fixture.h"
#include "hardening_support.h"
#include "server/file_server_client.h"
#include "server/server_process.h"

namespace {

using testing_support::FileServerProcess;
using testing_support::TempDir;
using namespace hardening;

constexpr int SmallClients = 50;
constexpr int OperationsPerClient = 100;
constexpr int BigClients = 4;
// 256 << 20 is 268435456 bytes, that is 256 MiB per big file.
constexpr uint64_t BigFileBytes = 256ull << 20;
// Small clients share these accounts by client % Users, so load0 serves clients 0, 5, 10 and so
// on. Ten clients then list the same user folder, which is why every name carries a per-client
// prefix.
constexpr int Users = 5;

// Writes `size` pseudo-random bytes from `seed`; their SHA-256.
std::string WriteRandomFile(const std::string& path, uint64_t size, uint64_t seed) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Sha256 hash;
    // 1 << 17 words of 8 bytes is 1 MiB per block.
    std::vector<uint64_t> block(1 << 17);  // 1 MiB
    // Seed 0 gives state 1, and each seed gives its own stream.
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (uint64_t done = 0; done < size;) {
        for (uint64_t& word : block) {  // splitmix64
            uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
        // Each pass writes at most one block, and the last pass writes only what is left. For
        // 16377 bytes, one pass writes 16377. For size 0 the loop never runs, and the file and
        // hash are those of empty input.
        const size_t take = size_t(std::min<uint64_t>(size - done, block.size() * 8));
        std::fwrite(block.data(), 1, take, file);
        // Hashes exactly the bytes written, so the expected digest is known without reading the
        // file back.
        hash.Update(block.data(), take);
        done += take;
    }
    std::fclose(file);
    return hash.Hex();
}

// Sizes from 0 to 1 MiB, most of them small as session files of thumbnails and tests are, with
// the edges of the protocol's chunks among them.
uint64_t PickSize(std::mt19937& random) {
    static const uint64_t edges[] = {0, 1, 2, 16375, 16376, 16377, 65520, 65521, 1 << 20};
    // One pick in eight takes an edge size, each edge equally likely.
    if (random() % 8 == 0) return edges[random() % std::size(edges)];
    // The exponent is uniform in [0, 20), so sizes are spread evenly over powers of two from 1 to
    // just under 1 MiB. For example, 10.5 gives exp2 of about 1448.15, truncated to 1448 bytes.
    // Only the edges yield 0.
    return uint64_t(std::exp2(std::uniform_real_distribution<double>(0, 20)(random)));
}

// Collects failures from all client threads. Add takes the lock and keeps only the first 20
// messages, while count_ counts every failure. Text reads list_ without the lock, so it is read
// only after the threads are joined.
class Failures {
public:
    void Add(const std::string& what) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (list_.size() < 20) list_.push_back(what);
        ++count_;
    }
    int count() const { return count_; }
    std::string Text() const {
        std::string text;
        for (const auto& line : list_) text += line + "\n";
        return text;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> list_;
    std::atomic<int> count_{0};
};

// One client's run of mixed operations in its own name space, checked against its own model
// of what the server holds.
void MixedOperations(int client, int port, const std::string& folder, Failures& failures) {
    const std::string user = "load" + std::to_string(client % Users);
    const std::string prefix = "c" + std::to_string(client) + "-";
    const auto fail = [&](const std::string& what) { failures.Add(prefix + " " + what); };
    server::FileServerClient connection;
    std::string message;
    // A failed connect or login records one failure and skips every operation of this client.
    if (!connection.Connect("127.0.0.1", port, message) || !connection.Login(user, "pw-" + user, message))
        return fail("login: " + message);
    // Each client gets its own seed, so its sequence of operations repeats from run to run as long
    // as the server answers alike.
    std::mt19937 random(unsigned(client) * 7919u + 1);
    std::map<std::string, std::string> stored;  // name -> SHA-256
    int serial = 0;
    const auto anyStored = [&] {
        auto it = stored.begin();
        std::advance(it, random() % stored.size());
        return it;
    };
    for (int op = 0; op < OperationsPerClient; ++op) {
        // Out of 100: 35 uploads, 25 downloads, 15 lists, 13 renames and 12 erases.
        const unsigned kind = stored.empty() ? 0 : random() % 100;
        if (kind < 35) {
            // serial grows on both uploads and renames, so no name is reused within a client. The
            // prefix keeps names apart across clients.
            const std::string name = prefix + std::to_string(serial++) + ".kiv";
            const std::string local = folder + "/" + name;
            const std::string sha = WriteRandomFile(local, PickSize(random), random());
            if (!connection.UploadFile(local, "", {}, message)) fail("upload " + name + ": " + message);
            else stored[name] = sha;
            std::remove(local.c_str());
        } else if (kind < 60) {
            const auto it = anyStored();
            // One local download path per client, overwritten each time. The per-client folder
            // keeps clients from clashing on it.
            const std::string local = folder + "/download";
            if (!connection.DownloadFile(it->first, local, {}, message)) fail("download " + it->first + ": " + message);
            else if (Sha256OfFile(local) != it->second) fail("download " + it->first + ": contents differ");
        } else if (kind < 75) {
            std::vector<std::string> names, mine;
            if (!connection.ListFiles("", names, message)) fail("list: " + message);
            for (const auto& name : names)
                if (name.rfind(prefix, 0) == 0) mine.push_back(name);
            std::vector<std::string> expected;
            for (const auto& entry : stored) expected.push_back(entry.first);
            // mine is not sorted, so the server's listing must come in the same ascending order as
            // the map's keys.
            if (mine != expected) fail("list: " + std::to_string(mine.size()) + " names instead of " + std::to_string(expected.size()));
        } else if (kind < 88) {
            const auto it = anyStored();
            const std::string to = prefix + std::to_string(serial++) + ".kiv";
            if (!connection.RenameFile(it->first, to, message)) {
                fail("rename " + it->first + ": " + message);
            } else {
                // The new name is fresh, so it never equals it->first. Inserting into a std::map
                // does not invalidate it, so it can still be erased afterwards.
                stored[to] = it->second;
                stored.erase(it);
            }
        } else {
            const auto it = anyStored();
            if (!connection.EraseFile(it->first, message)) fail("erase " + it->first + ": " + message);
            else stored.erase(it);
        }
    }
}

// Uploads a 256 MiB file as the shared user mover, then downloads it and compares hashes. The
// local copy is removed after the upload, so each mover keeps at most one big copy on disk.
void MoveBigFile(int client, int port, const std::string& folder, Failures& failures) {
    const std::string name = "big" + std::to_string(client) + ".kiv";
    const std::string local = folder + "/" + name, back = folder + "/" + name + ".back";
    // Seeds from 1000 up give each big file its own contents.
    const std::string sha = WriteRandomFile(local, BigFileBytes, 1000 + client);
    server::FileServerClient connection;
    std::string message;
    if (!connection.Connect("127.0.0.1", port, message) || !connection.Login("mover", "pw-mover", message))
        return failures.Add(name + " login: " + message);
    if (!connection.UploadFile(local, "", {}, message)) return failures.Add(name + " upload: " + message);
    std::remove(local.c_str());
    if (!connection.DownloadFile(name, back, {}, message)) return failures.Add(name + " download: " + message);
    if (Sha256OfFile(back) != sha) failures.Add(name + ": contents differ");
    std::remove(back.c_str());
}

TEST(ServerUnderLoad, FiftyClientsAndFourBigTransfersKeepEveryByte) {
    // The checks below are only as good as the hash.
    ASSERT_EQ(Sha256Of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    FileServerProcess server;
    for (int u = 0; u < Users; ++u) {
        const std::string user = "load" + std::to_string(u);
        ASSERT_EQ(server.Admin("adduser " + user, "pw-" + user), 0);
    }
    ASSERT_EQ(server.Admin("adduser mover", "pw-mover"), 0);
    // The baseline is taken after the accounts are added and before any client connects.
    const size_t descriptorsBefore = OpenDescriptors(server.pid());

    TempDir local;
    Failures failures;
    std::vector<std::thread> clients;
    for (int c = 0; c < BigClients; ++c)
        clients.emplace_back([&, c] { MoveBigFile(c, server.port(), local.path(), failures); });
    for (int c = 0; c < SmallClients; ++c)
        clients.emplace_back([&, c] {
            const std::string folder = local / ("c" + std::to_string(c));
            std::filesystem::create_directory(folder);
            MixedOperations(c, server.port(), folder, failures);
        });
    for (auto& t : clients) t.join();
    // Failures.Text is safe to read here because every thread has been joined.
    EXPECT_EQ(failures.count(), 0) << failures.Text();

    // Every connection is gone; its thread may still be closing.
    size_t descriptorsAfter = OpenDescriptors(server.pid());
    // Waits up to 100 × 50 ms = 5 s for the server's count to return to the baseline.
    for (int i = 0; i < 100 && descriptorsAfter != descriptorsBefore; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        descriptorsAfter = OpenDescriptors(server.pid());
    }
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
    // AllNames includes hidden names, so no leftover upload can hide here.
    EXPECT_TRUE(AllNames(server.dataDir() + "/tmp").empty()) << "no upload left in the temporary area";

    // VmHWM is the peak over the server's whole life, setup included. The limit below, 512 × 1024
    // KiB, is 512 MiB, the size of two of the four big files held whole.
    const long peakKiB = PeakRssKiB(server.pid());
    RecordProperty("server_peak_rss_kib", int(peakKiB));
    std::printf("server peak RSS %ld MiB; descriptors %zu before, %zu after\n", peakKiB / 1024, descriptorsBefore,
                descriptorsAfter);
    // Transfers stream: 54 connections with their buffers and two password checks fit easily.
    EXPECT_LT(peakKiB, 512 * 1024);
}

}  // namespace
