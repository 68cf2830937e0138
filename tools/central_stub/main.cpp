// velmora-central-stub: the fake central service of the tests as a small program, for trying the desktop locally
// without the real central service. It serves on 127.0.0.1 only and signs with a development vendor key kept in its
// state folder; an installed program never starts it.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include "fake_central.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/json.h"
#include "velmora/domain/signed_document.h"

namespace {

namespace fs = std::filesystem;
using velmora::test::FakeCentral;
using velmora::test::FakeCentralOptions;

constexpr const char* kUsage =
    "uso: velmora-central-stub --state-dir CARPETA [--port N] [--tls] [--update-offer ARCHIVO]\n"
    "Sirve la central de pruebas en 127.0.0.1 y guarda su estado en CARPETA.\n"
    "--update-offer publica una actualizacion firmada y sirve su instalador; ARCHIVO es JSON:\n"
    "  {\"version\": \"9.0.0\", \"installer\": \"/ruta/setup.exe\", \"channel\": \"stable\",\n"
    "   \"served\": \"/ruta/otro.exe\"}  (\"served\", opcional: lo que se sirve en lugar del instalador firmado)\n";

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Owner-only from the start: the folder holds the development vendor's private key and the channel token.
void write_private_file(const fs::path& path, const std::string& text)
{
    const fs::path temporary = path.string() + "." + velmora::domain::uuid4();
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            throw std::runtime_error("no se pudo escribir " + temporary.string());
        }
    }
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write);
    fs::rename(temporary, path);
}

// The vendor key and token of the folder, made on the first run and kept for the next ones.
void prepare_state(const fs::path& folder, FakeCentralOptions& options)
{
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    const fs::path private_key = folder / "vendor-private-key.pem";
    const fs::path public_key = folder / "vendor-public-key.pem";
    if (!fs::exists(private_key) || !fs::exists(public_key)) {
        const auto pair = velmora::domain::generate_ed25519_keypair();
        write_private_file(private_key, pair.private_key_pem);
        write_private_file(public_key, pair.public_key_pem);
    }
    options.vendor_key = {read_file(private_key), read_file(public_key)};
    const fs::path token = folder / "channel-token";
    if (!fs::exists(token)) {
        write_private_file(token, "stub-" + velmora::domain::to_hex(velmora::domain::random_bytes(24)));
    }
    options.token = read_file(token);
    options.state_dir = folder;
}

// Signs an offer for the installer's digest and serves the download under the installer's name. "served" lets a
// test hand out other bytes than the signed ones, as a tampered mirror would.
void publish_update_offer(FakeCentral& central, const fs::path& offer_file)
{
    const auto offer = velmora::domain::parse_json(read_file(offer_file));
    const fs::path installer = offer.at("installer").get<std::string>();
    const fs::path served = offer.value("served", installer.string());
    if (!fs::is_regular_file(installer) || !fs::is_regular_file(served)) {
        throw std::runtime_error("la oferta nombra un instalador que no existe");
    }
    const std::string signed_bytes = read_file(installer);
    const std::string url = central.add_download(installer.filename().string(), read_file(served));
    central.publish_update(central.sign(velmora::domain::Json{{"update_id", velmora::domain::uuid4()},
                                                              {"version", offer.at("version").get<std::string>()},
                                                              {"channel", offer.value("channel", "stable")},
                                                              {"package_url", url},
                                                              {"package_sha256", velmora::domain::sha256_hex(signed_bytes)}}));
    std::cout << "update_url=" << url << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    fs::path folder;
    fs::path offer_file;
    FakeCentralOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--state-dir" && i + 1 < argc) {
            folder = argv[++i];
        } else if (argument == "--port" && i + 1 < argc) {
            options.port = std::atoi(argv[++i]);
        } else if (argument == "--update-offer" && i + 1 < argc) {
            offer_file = argv[++i];
        } else if (argument == "--tls") {
            options.tls = true;
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (folder.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        folder = fs::absolute(folder);
        prepare_state(folder, options);

        // Blocked before the server's threads start, so only the wait below receives them.
        sigset_t stop_signals;
        sigemptyset(&stop_signals);
        sigaddset(&stop_signals, SIGINT);
        sigaddset(&stop_signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

        FakeCentral central(options);
        central.start();
        if (!offer_file.empty()) {
            publish_update_offer(central, offer_file);
        }
        if (options.tls) {
            write_private_file(folder / "test-ca.pem", central.ca_certificate_pem());
            std::cout << "ca_certificate=" << (folder / "test-ca.pem").string() << "\n";
        }
        std::cout << "url=" << central.url() << "\n"
                  << "port=" << central.port() << "\n"
                  << "vendor_public_key=" << (folder / "vendor-public-key.pem").string() << "\n"
                  << "token_file=" << (folder / "channel-token").string() << std::endl;

        int received = 0;
        sigwait(&stop_signals, &received);
        central.stop();
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "velmora-central-stub: " << error.what() << "\n";
        return 1;
    }
}
