/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: doubly linked lists, the part drivers use. */
#ifndef _HOSTSIM_LINUX_LIST_H
#define _HOSTSIM_LINUX_LIST_H

#include "linux/container_of.h"
#include "linux/stddef.h"
#include "linux/types.h"

/* An empty list is a head whose next and prev both point at itself, which is exactly what
   list_empty tests. */
#define LIST_HEAD_INIT(name)	{ &(name), &(name) }
#define LIST_HEAD(name)		struct list_head name = LIST_HEAD_INIT(name)

static inline void INIT_LIST_HEAD(struct list_head *list)
{
	list->next = list;
	list->prev = list;
}

/* Inserts entry just before head, so it becomes the last element of the circular list. The entry's
   own links are set first, because the old tail is read through head->prev before head->prev is
   overwritten. */
static inline void list_add_tail(struct list_head *entry, struct list_head *head)
{
	entry->prev = head->prev;
	entry->next = head;
	head->prev->next = entry;
	head->prev = entry;
}

/* Joins the neighbours to each other, then nulls the entry's own pointers, so the entry has to be
   added to a list again before list_del is called on it again. */
static inline void list_del(struct list_head *entry)
{
	entry->prev->next = entry->next;
	entry->next->prev = entry->prev;
	entry->next = entry->prev = NULL;
}

static inline int list_empty(const struct list_head *head)
{
	return head->next == head;
}

static inline int list_is_last(const struct list_head *entry, const struct list_head *head)
{
	return entry->next == head;
}

#define list_entry(ptr, type, member)		container_of(ptr, type, member)
#define list_first_entry(ptr, type, member)	list_entry((ptr)->next, type, member)

#ifndef __cplusplus
#define list_next_entry(pos, member) \
	list_entry((pos)->member.next, __typeof__(*(pos)), member)
/* Runs from the first entry until the member pointer comes back round to head. The next step reads
   pos's links after the body has run, so the body must not delete pos. C only, since it relies on
   __typeof__. */
#define list_for_each_entry(pos, head, member)				\
	for (pos = list_first_entry(head, __typeof__(*pos), member);	\
	     &pos->member != (head);					\
	     pos = list_next_entry(pos, member))
#endif

#endif
