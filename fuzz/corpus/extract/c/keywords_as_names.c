struct class *class;
struct device { const struct class *class; void (*namespace)(void); };
int f(struct device *d) { return d->class != 0; }
