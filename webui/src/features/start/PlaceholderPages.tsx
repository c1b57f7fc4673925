import { Card, CardDescription, CardHeader, CardTitle } from '../../shared/ui/Card'
import './start.css'

// Views that are not built yet show a fixed card.
function PlaceholderCard({ title, text }: { title: string; text: string }) {
  return (
    <section className="placeholder-page">
      <Card>
        <CardHeader>
          <CardTitle>{title}</CardTitle>
          <CardDescription>{text}</CardDescription>
        </CardHeader>
      </Card>
    </section>
  )
}

export const WorksPage = () => <PlaceholderCard title="作品" text="这里将集中展示生成结果、历史版本与导出入口。" />

export const CustomerServicePage = () => <PlaceholderCard title="客服" text="如需帮助，请联系官方客服（功能完善中）。" />
