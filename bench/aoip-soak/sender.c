/* An AES67 sender for the soak: L24 stereo at 48 kHz, 48 frames a packet
 * (1,000 packets/s), a 1 kHz sine at LEVEL dBFS in both channels, paced by the
 * monotonic clock (a late sender catches up at once, as a real one after a
 * stall). From FLOOD_AT seconds for FLOOD_FOR seconds a second thread sends
 * FLOOD_PPS packets/s of foreign sources (a new SSRC each packet, timestamps
 * 0) to the same group and port.
 *
 *   sender GROUP SECONDS LEVEL [FLOOD_AT FLOOD_FOR FLOOD_PPS]
 */
#include <arpa/inet.h>
#include <math.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static struct sockaddr_in dest;
static double floodAt = -1, floodFor = 0, floodPps = 0;
static struct timespec start;

static double since(const struct timespec* t0) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - t0->tv_sec) + (now.tv_nsec - t0->tv_nsec) * 1e-9;
}

static void sleepUntil(double t) {
    struct timespec at = start;
    at.tv_sec += (time_t)t;
    at.tv_nsec += (long)((t - floor(t)) * 1e9);
    if (at.tv_nsec >= 1000000000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000L;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, NULL);
}

static int openSocket(void) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    unsigned char ttl = 1, loop = 1;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    return fd;
}

static void header(uint8_t* p, uint16_t seq, uint32_t ts, uint32_t ssrc) {
    p[0] = 0x80;
    p[1] = 97;
    p[2] = seq >> 8;
    p[3] = seq & 0xFF;
    for (int i = 0; i < 4; ++i) {
        p[4 + i] = ts >> (24 - 8 * i);
        p[8 + i] = ssrc >> (24 - 8 * i);
    }
}

static void* flood(void* arg) {
    (void)arg;
    int fd = openSocket();
    uint8_t p[12 + 48 * 6];
    memset(p, 0x22, sizeof p);
    uint32_t ssrc = 0x10000000u;
    long n = 0;
    sleepUntil(floodAt);
    while (since(&start) < floodAt + floodFor) {
        header(p, (uint16_t)n, 0, ssrc++);
        sendto(fd, p, sizeof p, 0, (struct sockaddr*)&dest, sizeof dest);
        ++n;
        if (n % 50 == 0)
            sleepUntil(floodAt + n / floodPps);
    }
    fprintf(stderr, "flood: %ld packets\n", n);
    return NULL;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: sender GROUP SECONDS LEVEL [FLOOD_AT FLOOD_FOR FLOOD_PPS]\n");
        return 2;
    }
    memset(&dest, 0, sizeof dest);
    dest.sin_family = AF_INET;
    dest.sin_port = htons(5004);
    inet_pton(AF_INET, argv[1], &dest.sin_addr);
    const double seconds = atof(argv[2]);
    const double amplitude = pow(10.0, atof(argv[3]) / 20.0) * sqrt(2.0);
    if (argc >= 7) {
        floodAt = atof(argv[4]);
        floodFor = atof(argv[5]);
        floodPps = atof(argv[6]);
    }
    clock_gettime(CLOCK_MONOTONIC, &start);
    pthread_t t;
    if (floodAt >= 0)
        pthread_create(&t, NULL, flood, NULL);
    int fd = openSocket();
    uint8_t p[12 + 48 * 6];
    const uint32_t ssrc = 0x4C554D49u;
    long late = 0;
    for (long k = 0; k < (long)(seconds * 1000); ++k) {
        sleepUntil(k * 0.001);
        if (since(&start) > k * 0.001 + 0.02)
            ++late;
        header(p, (uint16_t)k, (uint32_t)(k * 48), ssrc);
        for (int i = 0; i < 48; ++i) {
            const long n = k * 48 + i;
            const double v = amplitude * sin(2 * M_PI * 1000.0 * (double)(n % 48000) / 48000.0);
            long s = lrint(v * 8388607.0);
            for (int c = 0; c < 2; ++c) {
                uint8_t* q = p + 12 + i * 6 + c * 3;
                q[0] = (s >> 16) & 0xFF;
                q[1] = (s >> 8) & 0xFF;
                q[2] = s & 0xFF;
            }
        }
        sendto(fd, p, sizeof p, 0, (struct sockaddr*)&dest, sizeof dest);
    }
    if (floodAt >= 0)
        pthread_join(t, NULL);
    fprintf(stderr, "stream: %ld packets, %ld sent over 20 ms late\n", (long)(seconds * 1000), late);
    return 0;
}
