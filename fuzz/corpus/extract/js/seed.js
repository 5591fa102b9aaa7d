const api = require("./api");
class Cart { add(item) { this.items.push(item); return fetch("/cart/add"); } }
function total(items) { return items.reduce((a, b) => a + b.price, 0); }
module.exports = { Cart, total };
