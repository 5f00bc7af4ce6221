/* The smallest useful JACK client, as the yardstick of a start: two inputs
 * copied to two outputs until SIGTERM or SIGINT.
 *
 *   passthrough [CLIENT-NAME]   (default "passthrough") */
#include <jack/jack.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static jack_port_t* in[2];
static jack_port_t* out[2];
static volatile sig_atomic_t stop = 0;

static int process(jack_nframes_t frames, void* arg) {
    (void)arg;
    /* JACK calls this on its real-time thread, so it does nothing but copy: no allocation, lock or
       output. The buffers are fetched anew in each cycle because JACK does not promise the same
       addresses twice. */
    for (int c = 0; c < 2; ++c) {
        const float* from = jack_port_get_buffer(in[c], frames);
        float* to = jack_port_get_buffer(out[c], frames);
        memcpy(to, from, sizeof(float) * frames);
    }
    return 0;
}

/* Setting a sig_atomic_t flag is about all a signal handler may portably do; the closing of the
   client is left to main. */
static void onSignal(int s) {
    (void)s;
    stop = 1;
}

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "passthrough";
    jack_client_t* client = jack_client_open(name, JackNoStartServer, NULL);
    if (!client) {
        fprintf(stderr, "no JACK server\n");
        return 1;
    }
    signal(SIGTERM, onSignal);
    signal(SIGINT, onSignal);
    jack_set_process_callback(client, process, NULL);
    const char* names[2][2] = {{"in_1", "in_2"}, {"out_1", "out_2"}};
    for (int c = 0; c < 2; ++c) {
        in[c] = jack_port_register(client, names[0][c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        out[c] = jack_port_register(client, names[1][c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    }
    /* The callback and all four ports must be in place before this call, since process may run at
       once and uses in and out unchecked. */
    if (jack_activate(client) != 0) {
        fprintf(stderr, "could not activate\n");
        return 1;
    }
    while (!stop)
        pause();
    jack_client_close(client);
    return 0;
}
