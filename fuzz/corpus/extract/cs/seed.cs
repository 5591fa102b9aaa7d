	using System;
using System.Collections.Generic;

namespace Shop
{
    /// <summary>An order.</summary>
    public class Order : Entity, IOrder
    {
        public int Id { get; set; }
        public decimal Total() => Lines.Sum(l => l.Price);
        private List<Line> Lines = new();
    }

    public interface IOrder { decimal Total(); }
}
