#include <stdio.h>
#include "list.h"

struct node { int value; struct node *next; };
typedef struct node node_t;

static int sum(const node_t *n) {
    int s = 0;
    for (; n; n = n->next) s += n->value;
    return s;
}

int main(void) { printf("%d\n", sum(NULL)); return 0; }
