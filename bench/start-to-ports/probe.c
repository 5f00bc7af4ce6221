/* Starts a program and times it from the fork to the moment its JACK client
 * has registered a given number of ports, then stops it with SIGTERM and
 * reports the CPU time the program used from start to stop.
 *
 *   probe CLIENT PORTS LOG -- PROGRAM [ARGUMENTS...]
 *
 * Prints one line: "ports_ms=<float> cpu_s=<float> stop_ms=<float>", or
 * "failed: <why>" with exit status 1. The program's output goes to LOG.
 * With PROBE_HOLD=<seconds> in the environment the program runs that long
 * after its ports are up, and the line ends with "private_mib=<float>", its
 * private memory (Private_Clean + Private_Dirty) just before the stop.
 * With PROBE_MAPPED=<text> as well, it ends with "mapped=<0|1>": whether a
 * file whose path holds the text is mapped into the program then.
 * The probe is a JACK client of its own; a port registration callback wakes
 * its main thread, which then counts the client's ports (and it counts them
 * every millisecond besides, in case a wake-up was missed). */
#define _GNU_SOURCE
#include <jack/jack.h>

#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static sem_t registered;

static void onRegistration(jack_port_id_t port, int yes, void* arg) {
    (void)port;
    (void)arg;
    if (yes)
        sem_post(&registered);
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* The file `name` of `pid`'s /proc folder, open for reading, or NULL. */
static FILE* procFile(pid_t pid, const char* name) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/%s", (int)pid, name);
    return fopen(path, "r");
}

/* Private_Clean + Private_Dirty of `pid` in KiB, -1 when unreadable. */
static long privateKib(pid_t pid) {
    FILE* f = procFile(pid, "smaps_rollup");
    if (!f)
        return -1;
    char line[256];
    long total = 0, kib = 0;
    while (fgets(line, sizeof line, f)) {
        if (sscanf(line, "Private_Clean: %ld", &kib) == 1 || sscanf(line, "Private_Dirty: %ld", &kib) == 1)
            total += kib;
    }
    fclose(f);
    return total;
}

/* 1 when a mapping of `pid` names a file whose path holds `text`, 0 when
 * none does, -1 when the maps are unreadable. */
static int mapsFile(pid_t pid, const char* text) {
    FILE* f = procFile(pid, "maps");
    if (!f)
        return -1;
    char line[4352];
    int found = 0;
    while (!found && fgets(line, sizeof line, f)) {
        const char* file = strchr(line, '/');
        found = file != NULL && strstr(file, text) != NULL;
    }
    fclose(f);
    return found;
}

static int portCount(jack_client_t* client, const char* pattern) {
    const char** ports = jack_get_ports(client, pattern, NULL, 0);
    int n = 0;
    if (ports) {
        while (ports[n])
            ++n;
        jack_free(ports);
    }
    return n;
}

int main(int argc, char** argv) {
    if (argc < 6 || strcmp(argv[4], "--") != 0) {
        fprintf(stderr, "usage: probe CLIENT PORTS LOG -- PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const char* name = argv[1];
    const int wanted = atoi(argv[2]);
    char pattern[256];
    snprintf(pattern, sizeof pattern, "^%s:", name);

    sem_init(&registered, 0, 0);
    jack_client_t* client = jack_client_open("start-probe", JackNoStartServer, NULL);
    if (!client) {
        printf("failed: no JACK server\n");
        return 1;
    }
    jack_set_port_registration_callback(client, onRegistration, NULL);
    if (jack_activate(client) != 0) {
        printf("failed: the probe could not activate\n");
        return 1;
    }
    if (portCount(client, pattern) != 0) {
        printf("failed: a client %s is already on the server\n", name);
        return 1;
    }

    const double start = now();
    const pid_t child = fork();
    if (child == 0) {
        const int log = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        execvp(argv[5], argv + 5);
        _exit(127);
    }
    if (child < 0) {
        printf("failed: fork: %s\n", strerror(errno));
        return 1;
    }

    double ports = -1.0;
    int status = 0;
    int exited = 0;
    while (now() - start < 60.0) {
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += 1000000;
        if (until.tv_nsec >= 1000000000) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000;
        }
        sem_timedwait(&registered, &until);
        if (portCount(client, pattern) >= wanted) {
            ports = now() - start;
            break;
        }
        if (waitpid(child, &status, WNOHANG) == child) {
            exited = 1;
            break;
        }
    }

    long privateMemory = -1;
    int mapped = -1;
    const char* hold = getenv("PROBE_HOLD");
    const char* mappedText = getenv("PROBE_MAPPED");
    if (!exited && ports >= 0.0 && hold && atof(hold) > 0.0) {
        usleep((useconds_t)(atof(hold) * 1e6));
        privateMemory = privateKib(child);
        if (mappedText && mappedText[0] != '\0')
            mapped = mapsFile(child, mappedText);
    }

    double stopMs = 0.0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    if (!exited) {
        const double stopAt = now();
        kill(child, SIGTERM);
        for (;;) {
            if (wait4(child, &status, WNOHANG, &usage) == child)
                break;
            if (now() - stopAt > 20.0) {
                kill(child, SIGKILL);
                wait4(child, &status, 0, &usage);
                break;
            }
            usleep(2000);
        }
        stopMs = (now() - stopAt) * 1e3;
    }
    jack_client_close(client);
    if (ports < 0.0) {
        printf("failed: %s had %d of %d ports (see %s)\n", name, 0, wanted, argv[3]);
        return 1;
    }
    const double cpu = (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 +
                       (double)usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
    printf("ports_ms=%.1f cpu_s=%.3f stop_ms=%.1f", ports * 1e3, cpu, stopMs);
    if (privateMemory >= 0)
        printf(" private_mib=%.1f", privateMemory / 1024.0);
    if (mapped >= 0)
        printf(" mapped=%d", mapped);
    printf("\n");
    return 0;
}
