/* Records a JACK client's two outputs as one line a second: the second's
 * number and the RMS of left and right in dBFS.
 *
 *   rec PORT_LEFT PORT_RIGHT SECONDS
 */
#include <jack/jack.h>
#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static jack_port_t *inL, *inR;
static double sumL, sumR;
static long frames, rate;
static double lines[100000][2];
static atomic_long done;

static int process(jack_nframes_t n, void* arg) {
    (void)arg;
    const float* l = jack_port_get_buffer(inL, n);
    const float* r = jack_port_get_buffer(inR, n);
    for (jack_nframes_t i = 0; i < n; ++i) {
        sumL += (double)l[i] * l[i];
        sumR += (double)r[i] * r[i];
        if (++frames == rate) {
            long k = atomic_load(&done);
            if (k < 100000) {
                lines[k][0] = 10 * log10(sumL / rate + 1e-30);
                lines[k][1] = 10 * log10(sumR / rate + 1e-30);
                atomic_store(&done, k + 1);
            }
            sumL = sumR = 0;
            frames = 0;
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    jack_client_t* c = jack_client_open("soakrec", JackNoStartServer, NULL);
    if (!c) {
        fprintf(stderr, "no JACK server\n");
        return 1;
    }
    rate = jack_get_sample_rate(c);
    inL = jack_port_register(c, "l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    inR = jack_port_register(c, "r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(c, process, NULL);
    jack_activate(c);
    if (jack_connect(c, argv[1], "soakrec:l") || jack_connect(c, argv[2], "soakrec:r")) {
        fprintf(stderr, "cannot connect %s %s\n", argv[1], argv[2]);
        return 1;
    }
    const long seconds = atol(argv[3]);
    long printed = 0;
    while (printed < seconds) {
        usleep(200000);
        long k = atomic_load(&done);
        for (; printed < k && printed < seconds; ++printed) {
            printf("%ld %.3f %.3f\n", printed, lines[printed][0], lines[printed][1]);
            fflush(stdout);
        }
    }
    jack_client_close(c);
    return 0;
}
