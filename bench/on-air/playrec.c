/* Plays a stereo file into the processor's JACK inputs and records its
 * normal outputs over the same cycles, so the recording's lag is the
 * program's and the server's alone.
 *
 *   playrec IN.f32 OUT.f32 [TAIL_SECONDS [ANCHOR_FRAMES]]
 *
 * IN.f32 holds interleaved stereo 32-bit floats at the server's rate; OUT.f32
 * receives as many frames plus TAIL_SECONDS (default 1) of the outputs,
 * interleaved the same way. Connects to the ports "lumivox:in_*" and
 * "lumivox:out_*" in name order; prints the rate and the cycles that ran
 * late (xruns).
 *
 * Without ANCHOR_FRAMES the file starts at the first cycle after the ports
 * are connected, wherever that falls in the processor's run. With it the file
 * starts ANCHOR_FRAMES frames after the first output sample that is not zero:
 * the processor's dither makes its outputs leave zero at the first frame they
 * play, where its start's fade-in begins and at a place its own start sets
 * against its blocks, so two runs on one server setting place the file alike
 * against both. ANCHOR_FRAMES must be at least the server's period. */
#include <jack/jack.h>

#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static jack_port_t *play[2], *rec[2];
static float *input, *output;
static long frames, total;
static volatile long at = 0;
/* Anchored: frames seen since the ports were connected, and the one at which
 * the file starts (-1 until the outputs left zero). */
static long anchorFrames = -1, seen = 0, startAt = -1;
static volatile int lateAnchor = 0, noAnchor = 0;
static long anchorLimit = 0; /* frames waited for the first sound at most */
static volatile int running = 0, xruns = 0;
static sem_t done;

static int process(jack_nframes_t n, void* arg) {
    (void)arg;
    float *p[2], *r[2];
    for (int c = 0; c < 2; ++c) {
        p[c] = jack_port_get_buffer(play[c], n);
        r[c] = jack_port_get_buffer(rec[c], n);
    }
    if (running && anchorFrames >= 0 && startAt < 0) {
        for (jack_nframes_t i = 0; i < n && startAt < 0; ++i) {
            if (r[0][i] != 0.0f || r[1][i] != 0.0f) {
                /* Sound in the first connected cycle: the outputs may have
                 * left zero before, the anchor is not known. */
                lateAnchor = seen == 0;
                startAt = seen + (long)i + anchorFrames;
            }
        }
    }
    long from = 0; /* the first frame of this cycle that belongs to the file */
    if (running && anchorFrames >= 0) {
        if (startAt < 0 || startAt >= seen + (long)n) {
            for (jack_nframes_t i = 0; i < n; ++i)
                p[0][i] = p[1][i] = 0.0f;
            seen += n;
            if (startAt < 0 && seen > anchorLimit) {
                noAnchor = 1;
                running = 0;
                sem_post(&done);
            }
            return 0;
        }
        from = startAt > seen ? startAt - seen : 0;
        for (long i = 0; i < from; ++i)
            p[0][i] = p[1][i] = 0.0f;
        seen += n;
    }
    for (jack_nframes_t i = (jack_nframes_t)from; i < n; ++i) {
        const long f = at + (long)i - from;
        for (int c = 0; c < 2; ++c) {
            p[c][i] = running && f < frames ? input[2 * f + c] : 0.0f;
            if (running && f < total)
                output[2 * f + c] = r[c][i];
        }
    }
    if (running) {
        at += n - from;
        if (at >= total) {
            running = 0;
            sem_post(&done);
        }
    }
    return 0;
}

static int onXrun(void* arg) {
    (void)arg;
    ++xruns;
    return 0;
}

static int connectAll(jack_client_t* client, const char* pattern, jack_port_t** mine, int out) {
    const char** ports = jack_get_ports(client, pattern, NULL, 0);
    if (ports == NULL)
        return -1;
    int k = 0;
    for (; k < 2 && ports[k] != NULL; ++k) {
        const char* a = out ? jack_port_name(mine[k]) : ports[k];
        const char* b = out ? ports[k] : jack_port_name(mine[k]);
        if (jack_connect(client, a, b) != 0) {
            jack_free(ports);
            return -1;
        }
    }
    jack_free(ports);
    return k == 2 ? 0 : -1;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: playrec IN.f32 OUT.f32 [TAIL_SECONDS [ANCHOR_FRAMES]]\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (f == NULL) {
        perror(argv[1]);
        return 1;
    }
    fseek(f, 0, SEEK_END);
    frames = ftell(f) / (long)(2 * sizeof(float));
    fseek(f, 0, SEEK_SET);
    input = malloc(sizeof(float) * 2 * (size_t)frames);
    if (fread(input, sizeof(float) * 2, (size_t)frames, f) != (size_t)frames) {
        fprintf(stderr, "short read of %s\n", argv[1]);
        return 1;
    }
    fclose(f);
    jack_status_t status;
    jack_client_t* client = jack_client_open("playrec", JackNoStartServer, &status);
    if (client == NULL) {
        fprintf(stderr, "no JACK server (status 0x%x)\n", (unsigned)status);
        return 1;
    }
    const double tail = argc > 3 ? atof(argv[3]) : 1.0;
    if (argc > 4)
        anchorFrames = atol(argv[4]);
    const jack_nframes_t rate = jack_get_sample_rate(client);
    total = frames + (long)(tail * rate);
    anchorLimit = 60L * (long)rate;
    output = calloc(2 * (size_t)total, sizeof(float));
    sem_init(&done, 0, 0);
    const char* names[2][2] = {{"play_1", "play_2"}, {"rec_1", "rec_2"}};
    for (int c = 0; c < 2; ++c) {
        play[c] =
            jack_port_register(client, names[0][c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        rec[c] =
            jack_port_register(client, names[1][c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }
    jack_set_process_callback(client, process, NULL);
    jack_set_xrun_callback(client, onXrun, NULL);
    if (jack_activate(client) != 0 || connectAll(client, "lumivox:in_", play, 1) != 0 ||
        connectAll(client, "lumivox:out_", rec, 0) != 0) {
        fprintf(stderr, "could not connect to the processor's ports\n");
        return 1;
    }
    running = 1;
    sem_wait(&done);
    jack_deactivate(client);
    jack_client_close(client);
    if (lateAnchor || noAnchor) {
        fprintf(stderr, lateAnchor
                            ? "the processor's outputs carried sound when connected: no anchor\n"
                            : "the processor's outputs stayed at zero for 60 s: no anchor\n");
        return 1;
    }
    FILE* o = fopen(argv[2], "wb");
    if (o == NULL || fwrite(output, sizeof(float) * 2, (size_t)total, o) != (size_t)total) {
        perror(argv[2]);
        return 1;
    }
    fclose(o);
    if (anchorFrames >= 0)
        printf("rate=%u xruns=%d started=%ld\n", rate, xruns, startAt);
    else
        printf("rate=%u xruns=%d\n", rate, xruns);
    return 0;
}
