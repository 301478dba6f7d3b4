/* The plain C floor of a whole process over a folder: it walks the folder tree (entries in
 * directory order, symbolic links not followed), opens every regular file, reads its first
 * 64 KiB and closes it, then prints how many files it read. On an empty folder it measures
 * what starting and ending a minimal process costs.
 *
 *   korvane_floor FOLDER
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char buffer[64 * 1024];

static long Walk(const char* folder)
{
    DIR* dir = opendir(folder);
    if (!dir)
        return 0;
    long files = 0;
    struct dirent* entry;
    char path[4096];
    while ((entry = readdir(dir)) != NULL) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        if (snprintf(path, sizeof path, "%s/%s", folder, entry->d_name) >= (int)sizeof path)
            continue;
        struct stat st;
        if (lstat(path, &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            files += Walk(path);
        } else if (S_ISREG(st.st_mode)) {
            int fd = open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            size_t got = 0;
            while (got < sizeof buffer) {
                ssize_t n = read(fd, buffer + got, sizeof buffer - got);
                if (n <= 0)
                    break;
                got += (size_t)n;
            }
            close(fd);
            ++files;
        }
    }
    closedir(dir);
    return files;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    printf("%ld files\n", Walk(argv[1]));
    return 0;
}
