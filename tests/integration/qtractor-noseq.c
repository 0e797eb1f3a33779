// Preloaded into Qtractor by check_qtractor.sh: a stand-in for the ALSA
// sequencer, which Qtractor needs to open a session at all (its MIDI engine
// fails without /dev/snd/seq, and containers and CI machines have none).
// Every client gets a pipe that never becomes readable: no MIDI comes in,
// what goes out is dropped, and there are no other clients or ports.
// Only the calls Qtractor 0.9.x makes on a sequencer handle are here; the
// info structures' accessors stay alsa-lib's own.
// Built without alsa-lib's headers (libasound2-dev): the handles and info
// structures are opaque here. Unused parameters are (void)-cast.
#include <errno.h>
#include <poll.h>
#include <unistd.h>

struct fake { int rfd, wfd, ports; };
typedef struct fake snd_seq_t;
typedef void snd_seq_queue_timer_t, snd_seq_queue_tempo_t, snd_seq_queue_status_t, snd_seq_event_t,
    snd_seq_port_info_t, snd_seq_client_info_t, snd_seq_query_subscribe_t, snd_seq_port_subscribe_t,
    snd_seq_remove_events_t;
static struct fake fakes[4];
static int nfakes;

int snd_seq_open(snd_seq_t **h, const char *n, int s, int m) {
  (void)n; (void)s; (void)m;
  if (nfakes >= 4) return -ENOMEM;
  struct fake *f = &fakes[nfakes++];
  int p[2];
  if (pipe(p) < 0) return -errno;
  f->rfd = p[0]; f->wfd = p[1]; f->ports = 0;
  *h = f;
  return 0;
}
int snd_seq_close(snd_seq_t *h) { (void)h; return 0; }
int snd_seq_set_client_name(snd_seq_t *h, const char *n) { (void)h; (void)n; return 0; }
int snd_seq_client_id(snd_seq_t *h) { return 128 + (int)(h - fakes); }
int snd_seq_alloc_queue(snd_seq_t *h) { (void)h; return 0; }
int snd_seq_free_queue(snd_seq_t *h, int q) { (void)h; (void)q; return 0; }
int snd_seq_set_queue_timer(snd_seq_t *h, int q, snd_seq_queue_timer_t *t) { (void)h; (void)q; (void)t; return 0; }
int snd_seq_set_queue_tempo(snd_seq_t *h, int q, snd_seq_queue_tempo_t *t) { (void)h; (void)q; (void)t; return 0; }
int snd_seq_get_queue_tempo(snd_seq_t *h, int q, snd_seq_queue_tempo_t *t) { (void)h; (void)q; (void)t; return 0; }
int snd_seq_get_queue_status(snd_seq_t *h, int q, snd_seq_queue_status_t *s) { (void)h; (void)q; (void)s; return 0; }
int snd_seq_control_queue(snd_seq_t *h, int q, int t, int v, snd_seq_event_t *e) { (void)h; (void)q; (void)t; (void)v; (void)e; return 0; }
int snd_seq_create_simple_port(snd_seq_t *h, const char *n, unsigned int c, unsigned int t) {
  (void)n; (void)c; (void)t; return (h)->ports++;
}
int snd_seq_delete_simple_port(snd_seq_t *h, int p) { (void)h; (void)p; return 0; }
int snd_seq_get_port_info(snd_seq_t *h, int p, snd_seq_port_info_t *i) { (void)h; (void)p; (void)i; return 0; }
int snd_seq_set_port_info(snd_seq_t *h, int p, snd_seq_port_info_t *i) { (void)h; (void)p; (void)i; return 0; }
int snd_seq_get_any_port_info(snd_seq_t *h, int c, int p, snd_seq_port_info_t *i) { (void)h; (void)c; (void)p; (void)i; return -ENOENT; }
int snd_seq_get_any_client_info(snd_seq_t *h, int c, snd_seq_client_info_t *i) { (void)h; (void)c; (void)i; return -ENOENT; }
int snd_seq_query_next_client(snd_seq_t *h, snd_seq_client_info_t *i) { (void)h; (void)i; return -ENOENT; }
int snd_seq_query_next_port(snd_seq_t *h, snd_seq_port_info_t *i) { (void)h; (void)i; return -ENOENT; }
int snd_seq_query_port_subscribers(snd_seq_t *h, snd_seq_query_subscribe_t *s) { (void)h; (void)s; return -ENOENT; }
int snd_seq_subscribe_port(snd_seq_t *h, snd_seq_port_subscribe_t *s) { (void)h; (void)s; return 0; }
int snd_seq_unsubscribe_port(snd_seq_t *h, snd_seq_port_subscribe_t *s) { (void)h; (void)s; return 0; }
int snd_seq_poll_descriptors_count(snd_seq_t *h, short e) { (void)h; (void)e; return 1; }
int snd_seq_poll_descriptors(snd_seq_t *h, struct pollfd *p, unsigned int n, short e) {
  if (n < 1) return 0;
  p[0].fd = (h)->rfd; p[0].events = e; p[0].revents = 0;
  return 1;
}
int snd_seq_event_input(snd_seq_t *h, snd_seq_event_t **e) { (void)h; *e = NULL; return -EAGAIN; }
int snd_seq_event_input_pending(snd_seq_t *h, int f) { (void)h; (void)f; return 0; }
int snd_seq_event_output(snd_seq_t *h, snd_seq_event_t *e) { (void)h; (void)e; return 0; }
int snd_seq_event_output_direct(snd_seq_t *h, snd_seq_event_t *e) { (void)h; (void)e; return 0; }
int snd_seq_drain_output(snd_seq_t *h) { (void)h; return 0; }
int snd_seq_drop_output(snd_seq_t *h) { (void)h; return 0; }
int snd_seq_drop_input(snd_seq_t *h) { (void)h; return 0; }
int snd_seq_remove_events(snd_seq_t *h, snd_seq_remove_events_t *r) { (void)h; (void)r; return 0; }
