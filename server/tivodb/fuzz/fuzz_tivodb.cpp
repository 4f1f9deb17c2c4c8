// The directory and database readers on arbitrary bytes, and whole listings of
// disks that hold a sound database before the input overwrites them:
//   byte 0       bit 0: a meta-directory index; bit 1: parse the rest of the
//                input as a directory and as an object as well
//   then records sector (2 bytes), offset in the sector (2 bytes, mod 512),
//                length L (1 byte), then L bytes to write there
// Every line of a listing must be whole: tags, then a line end.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "listing.h"
#include "mfs.h"
#include "mfs_control.h"
#include "mfsimage.h"
#include "tydb.h"
#include "tydir.h"

namespace {

std::jmp_buf g_jump;
void jump_back(int)
{
    std::longjmp(g_jump, 1);
}

int g_dev = -1;
std::string g_path;
std::vector<unsigned char> g_base[2];

std::vector<unsigned char> make_base(bool meta)
{
    char dir[] = "/tmp/fuzz-tivodb-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        abort();
    const std::string path = std::string(dir) + "/disk";
    mfsimage::image_recipe recipe;
    recipe.devices = {mfsimage::device(path, 2048)};
    recipe.zones = {mfsimage::zone(mfsimage::zone_inode, 16, 256), mfsimage::zone(mfsimage::zone_media, 300, 1700)};
    recipe.objects.push_back(mfsimage::pattern_object(1001, 5000, 1));
    mfsimage::tivo_database db;
    db.meta = meta ? 7 : 0;
    db.location = mfsimage::db_location{0, -18000, 2};
    db.programs = {{5001, "Title", "Episode", "Description"}};
    for (int i = 0; i < 30; ++i) {
        mfsimage::db_recording r;
        r.fsid = 9000 + i;
        r.program = 5001;
        r.parts = {1001, 1001};
        r.date = 20000 + i;
        r.time = 3600 * i;
        r.state = i % 5 == 0 ? 5 : 4;
        db.recordings.push_back(r);
    }
    recipe.database = db;
    std::string error;
    if (mfsimage::build(recipe, nullptr, &error) != 0) {
        fprintf(stderr, "fuzz_tivodb: base disk: %s\n", error.c_str());
        abort();
    }
    std::vector<unsigned char> bytes(2048 * 512);
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
        abort();
    close(fd);
    unlink(path.c_str());
    unlink((std::string(dir) + "/NowShowing.catalog").c_str());
    rmdir(dir);
    return bytes;
}

// A listing's output: whole lines, each of tags.
std::string g_out;
int collect(void *, const char *data, size_t length)
{
    g_out.append(data, length);
    return 0;
}

void check_lines()
{
    if (!g_out.empty() && g_out.back() != '\n')
        abort();
    size_t start = 0;
    while (start < g_out.size()) {
        const size_t end = g_out.find('\n', start);
        if (g_out.compare(start, 8, "<Title>:") != 0 && g_out.compare(start, 15, "<EpisodeTitle>:") != 0 &&
            g_out.compare(start, 14, "<Description>:") != 0 && g_out.compare(start, 7, "<Date>:") != 0 &&
            g_out.compare(start, 12, "<TotalSize>:") != 0)
            abort();
        if (g_out.compare(end - 1, 1, ">") != 0 || g_out.find("<FSID>:<", start) > end)
            abort();
        start = end + 1;
    }
}

void parse_alone(const uint8_t *data, uint32_t size)
{
    TyDirWalk walk(data, size);
    TyDirEntry entry;
    while (walk.next(&entry)) {
        if (entry.name + entry.name_length > data + size)
            abort();
    }
    tydir_find(data, size, "NowShowing");
    TyDbObject object;
    if (tydb_check(7, data, size, &object) != 0)
        return;
    for (int32_t sub = tydb_primary(object); sub >= 0; sub = -1) {
        for (unsigned id = 0; id < 256; ++id) {
            int32_t value = 0;
            const unsigned char *text = nullptr;
            uint32_t length = 0;
            TyDbReference ref;
            tydb_int(object, sub, uint8_t(id), &value);
            tydb_file(object, sub, uint8_t(id), &value);
            if (tydb_string(object, sub, uint8_t(id), &text, &length) == 0 && text + length > data + size)
                abort();
            for (uint32_t i = 0; tydb_reference(object, sub, uint8_t(id), i, &ref) == 0; ++i) {
                tydb_subobject(object, ref.subobject_id);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_dev < 0) {
        g_dev = memfd_create("tivodb-fuzz", 0);
        if (g_dev < 0)
            abort();
        g_path = "/proc/self/fd/" + std::to_string(g_dev);
        g_base[0] = make_base(false);
        g_base[1] = make_base(true);
        mfs_set_exit_hook(jump_back);
    }
    const uint8_t flags = size > 0 ? data[0] : 0;
    if (flags & 2)
        parse_alone(data + 1, uint32_t(size - 1));
    const std::vector<unsigned char> &base = g_base[flags & 1];
    if (ftruncate(g_dev, 0) != 0 || ftruncate(g_dev, off_t(base.size())) != 0 ||
        pwrite(g_dev, base.data(), base.size(), 0) != ssize_t(base.size()))
        abort();
    const uint64_t sectors = base.size() / 512;
    for (size_t at = 1; at + 5 <= size;) {
        const uint64_t sector = (uint64_t(data[at]) << 8 | data[at + 1]) % sectors;
        const uint32_t offset = (uint32_t(data[at + 2]) << 8 | data[at + 3]) % 512;
        size_t length = data[at + 4];
        at += 5;
        if (length > size - at)
            length = size - at;
        if (pwrite(g_dev, data + at, length, off_t(sector * 512 + offset)) != ssize_t(length))
            abort();
        at += length;
    }
    setenv("MFS_DEVLIST", g_path.c_str(), 1);
    mfs_reset();
    if (setjmp(g_jump) == 0) {
        mfs_init();
        g_out.clear();
        tivodb_list({collect, nullptr}, nullptr);
        check_lines();
    }
    mfs_reset();
    return 0;
}
