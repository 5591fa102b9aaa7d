package com.example;

import java.util.List;

/** Keeps orders. */
public class OrderService extends BaseService implements Service {
    private final List<Order> orders;
    public OrderService(List<Order> orders) { this.orders = orders; }
    @Override
    public int count() { return orders.size(); }
    enum State { OPEN, CLOSED }
}
